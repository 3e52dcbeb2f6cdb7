// Token key wrapping and unwrapping: RSA and AES-CBC on SoftHSM2 itself, the
// other symmetric modes on the test module, with openssl as the oracle of
// every wrapped form; then the new key's template and the refusals.
#include "token/wrap.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "sym_helpers.h"
#include "token/attributes.h"
#include "token/readers.h"

using namespace kvtest;

namespace {

struct Wrap : ::testing::Test {
  TokenObjects t;

  bytes wrap(XP11ObjectRecord *wk, XP11ObjectRecord *k, uint32_t mode, xrc want = XRC_OK) {
    bytes out(2048, 0);
    uint32_t n = static_cast<uint32_t>(out.size());
    EXPECT_EQ(want, OrreryP11WrapKey(&t.session, wk, k, out.data(), &n, mode));
    out.resize(want == XRC_OK ? n : 0);
    return out;
  }
  xrc unwrap(XP11ObjectRecord *uk, const bytes &w, Key &nk, uint32_t flags, uint32_t mode) {
    return OrreryP11UnwrapKey(&t.session, uk, w.data(), static_cast<uint32_t>(w.size()), &nk.r,
                              flags, mode);
  }
  // The value of a secret key on the token, read by label.
  bytes value_of(uint32_t kind, const std::string &label, xrc want = XRC_OK) {
    XP11ObjectRecord r = record_of(kind, label, 1);
    EXPECT_EQ(want, OrreryP11ReadSecretKeyValue(&t.session, &r));
    bytes v = r.value ? bytes_of(static_cast<XP11SecretValue *>(r.value)->value) : bytes();
    OrreryP11FreeObjectRecord(&r);
    return v;
  }
  // RSA key files made by openssl: label.key.pem, .pub.der.
  void rsa_files(const std::string &label) {
    std::string k = t.file(label + ".key.pem");
    must_run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out '" + k +
             "' 2>/dev/null");
    must_run("openssl rsa -in '" + k + "' -pubout -outform DER -out '" +
             t.file(label + ".pub.der") + "' 2>/dev/null");
  }
  // An RSA private key of rsa_files that the test module can wrap (pkcs11-tool
  // makes private keys sensitive): extractable, not sensitive.
  void place_wrappable_rsa(const std::string &label) {
    FILE *f = fopen(t.file(label + ".key.pem").c_str(), "r");
    ASSERT_NE(nullptr, f);
    EVP_PKEY *pkey = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    fclose(f);
    ASSERT_NE(nullptr, pkey);
    const char *names[8] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
                            OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
                            OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                            OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
    const CK_ATTRIBUTE_TYPE attrs[8] = {CKA_MODULUS,    CKA_PUBLIC_EXPONENT, CKA_PRIVATE_EXPONENT,
                                        CKA_PRIME_1,    CKA_PRIME_2,         CKA_EXPONENT_1,
                                        CKA_EXPONENT_2, CKA_COEFFICIENT};
    bytes parts[8];
    CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
    CK_KEY_TYPE type = CKK_RSA;
    CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
    std::vector<CK_ATTRIBUTE> tmpl = {{CKA_CLASS, &cls, sizeof(cls)},
                                      {CKA_KEY_TYPE, &type, sizeof(type)},
                                      {CKA_TOKEN, &yes, 1},
                                      {CKA_PRIVATE, &yes, 1},
                                      {CKA_LABEL, const_cast<char *>(label.c_str()), label.size()},
                                      {CKA_SENSITIVE, &no, 1},
                                      {CKA_EXTRACTABLE, &yes, 1},
                                      {CKA_SIGN, &yes, 1}};
    for (int i = 0; i < 8; i++) {
      BIGNUM *bn = nullptr;
      ASSERT_EQ(1, EVP_PKEY_get_bn_param(pkey, names[i], &bn));
      parts[i].resize(static_cast<size_t>(BN_num_bytes(bn)));
      BN_bn2bin(bn, parts[i].data());
      BN_free(bn);
      tmpl.push_back({attrs[i], parts[i].data(), parts[i].size()});
    }
    EVP_PKEY_free(pkey);
    CK_OBJECT_HANDLE h = 0;
    ASSERT_EQ(CKR_OK,
              t.session.functions->C_CreateObject(t.session.handle, tmpl.data(), tmpl.size(), &h));
  }
};

}  // namespace

TEST_F(Wrap, RsaAndAesCbcOnSoftHsm) {
  t.place_rsa("rsa", "01");
  t.load();  // the test module forwards these to SoftHSM2 and keeps the templates
  Key secret(XP11_KIND_AES, "secret", pattern(32, 0x40));
  place(t, secret);
  XP11ObjectRecord pub = record_of(XP11_KIND_RSA_PUBLIC, "rsa");
  bytes w = wrap(&pub, &secret.r, 0x240);  // any mode: RSA is CKM_RSA_PKCS
  ASSERT_EQ(128u, w.size());
  write_file(t.file("w.bin"), w);
  must_run("openssl pkeyutl -decrypt -inkey '" + t.file("rsa.key.pem") + "' -in '" +
           t.file("w.bin") + "' -out '" + t.file("plain.bin") + "'");
  EXPECT_EQ(hex(secret.value), hex(read_file(t.file("plain.bin"))));

  // Back with the private key, extractable only when the flags say so.
  XP11ObjectRecord priv = record_of(XP11_KIND_RSA_PRIVATE, "rsa", 1);
  Key back(XP11_KIND_AES, "back", bytes()), locked(XP11_KIND_AES, "locked", bytes());
  ASSERT_EQ(XRC_OK, unwrap(&priv, w, back, XP11_EXTRACTABLE, 0));
  EXPECT_NE(0u, back.r.handle);
  kept_template tm("C_UnwrapKey");
  EXPECT_FALSE(tm.has(CKA_VALUE_LEN));  // 128 wrapped bytes are not the key's length
  EXPECT_EQ(1u, tm.value(CKA_EXTRACTABLE));
  EXPECT_EQ(hex(secret.value), hex(value_of(XP11_KIND_AES, "back")));
  ASSERT_EQ(XRC_OK, unwrap(&priv, w, locked, 0, 0));
  EXPECT_EQ(0u, kept_template("C_UnwrapKey").value(CKA_EXTRACTABLE));
  (void)value_of(XP11_KIND_AES, "locked", xrc_of(9011));  // the token will not reveal it

  // AES-CBC wrapping, which SoftHSM2 does itself (with a 16-byte IV).
  Key kek(XP11_KIND_AES, "kek", pattern(32, 0x70), 1, bytes(16, 0));
  place(t, kek);
  bytes cbc = wrap(&kek.r, &secret.r, 0x241);
  EXPECT_EQ(
      hex(openssl_enc(t, "aes-256-cbc", kek.value, kek.iv, false, false, secret.value, false)),
      hex(cbc));
}

TEST_F(Wrap, EverySymmetricModeOnTheTestModule) {
  p11test_env("SYM_WRAP", "1");
  t.load();
  static const struct {
    uint32_t mode, kind, keyLength;
    const char *cipher;
    bool pad;
  } kModes[] = {
      {0x210, XP11_KIND_DES, 8, "des-ecb", false},
      {0x211, XP11_KIND_DES, 8, "des-cbc", false},
      {0x212, XP11_KIND_DES, 8, "des-cbc", true},
      {0x220, XP11_KIND_DES3, 24, "des-ede3-ecb", false},
      {0x221, XP11_KIND_DES3, 24, "des-ede3-cbc", false},
      {0x222, XP11_KIND_DES2, 16, "des-ede-cbc", true},
      {0x240, XP11_KIND_AES, 32, "aes-256-ecb", false},
      {0x241, XP11_KIND_AES, 32, "aes-256-cbc", false},
      {0x242, XP11_KIND_AES, 32, "aes-256-cbc", true},
  };
  // A DES2 key (16 bytes: whole blocks of every cipher) and an AES key.
  Key des2(XP11_KIND_DES2, "des2", pattern(16, 0x21));
  Key aes(XP11_KIND_AES, "aes", pattern(32, 0x51));
  place(t, des2);
  place(t, aes);
  for (const auto &m : kModes) {
    std::string name = "kek-" + std::to_string(m.mode);
    SCOPED_TRACE(name);
    size_t block = m.kind == XP11_KIND_AES ? 16 : 8;
    bytes iv = (m.mode & 0xF) ? bytes(block, 0) : bytes();
    Key kek(m.kind, name, pattern(m.keyLength, static_cast<uint8_t>(m.mode)), 1, iv);
    place(t, kek);
    bool legacy = m.kind == XP11_KIND_DES;
    for (Key *k : {&des2, &aes}) {
      bytes w = wrap(&kek.r, &k->r, m.mode);
      EXPECT_EQ(hex(openssl_enc(t, m.cipher, kek.value, iv, m.pad, false, k->value, legacy)),
                hex(w));
      Key back(k->r.kind, name + "-" + k->r.label, bytes());
      ASSERT_EQ(XRC_OK, unwrap(&kek.r, w, back, XP11_EXTRACTABLE, m.mode));
      // A length only where the wrapped bytes are the key itself.
      kept_template tm("C_UnwrapKey");
      EXPECT_EQ(k == &aes && !m.pad, tm.has(CKA_VALUE_LEN));
      if (tm.has(CKA_VALUE_LEN)) {
        EXPECT_EQ(32u, tm.value(CKA_VALUE_LEN));
      }
      EXPECT_EQ(hex(k->value), hex(value_of(k->r.kind, back.r.label)));
    }
  }
}

TEST_F(Wrap, PrivateKeyUnderTripleDesGetsItsPublicKey) {
  p11test_env("SYM_WRAP", "1");
  rsa_files("rsa");
  // A public key already under a label the next unwrap takes. Objects that
  // other processes write are placed before the module is loaded.
  t.tool("--write-object '" + t.file("rsa.pub.der") + "' --type pubkey --label clash");
  t.load();
  place_wrappable_rsa("rsa");
  Key kek(XP11_KIND_DES3, "kek", pattern(24, 0x33), 1, bytes(8, 0));
  place(t, kek);
  XP11ObjectRecord priv = record_of(XP11_KIND_RSA_PRIVATE, "rsa", 1);
  bytes w = wrap(&kek.r, &priv, 0x222);
  // The wrapped form is the key's PKCS#8 encoding, as openssl writes it.
  bytes p8 = openssl_enc(t, "des-ede3-cbc", kek.value, kek.iv, true, true, w, false);
  must_run("openssl pkcs8 -topk8 -nocrypt -in '" + t.file("rsa.key.pem") + "' -outform DER -out '" +
           t.file("p8.der") + "'");
  EXPECT_EQ(hex(read_file(t.file("p8.der"))), hex(p8));

  Key restored(XP11_KIND_RSA_PRIVATE, "restored", bytes());
  XP11RsaPrivateValue rv = {};
  rv.id = restored.v.id;
  restored.r.value = &rv;
  ASSERT_EQ(XRC_OK, unwrap(&kek.r, w, restored, 0, 0x222));
  kept_template tm("C_UnwrapKey");
  EXPECT_EQ(0u, tm.value(CKA_EXTRACTABLE));
  EXPECT_EQ(0u, tm.value(CKA_SENSITIVE));
  EXPECT_EQ(3u, tm.value(CKA_CLASS));
  // The public-key object under the same label carries the modulus.
  XP11ObjectRecord pub = record_of(XP11_KIND_RSA_PUBLIC, "restored");
  ASSERT_EQ(XRC_OK, OrreryP11ReadObject(&t.session, &pub));
  std::string modulus = must_run("openssl rsa -noout -modulus -in '" + t.file("rsa.key.pem") + "'");
  std::string got = hex_of(static_cast<XP11RsaPublicValue *>(pub.value)->modulus);
  for (auto &c : got) c = static_cast<char>(toupper(c));
  EXPECT_NE(std::string::npos, modulus.find(got));
  EXPECT_EQ(hex(bytes_of("restored")), hex_of(static_cast<XP11RsaPublicValue *>(pub.value)->id));
  OrreryP11FreeObjectRecord(&pub);

  // The public key under the new label makes the second write fail; the
  // unwrap still succeeds.
  Key clash(XP11_KIND_RSA_PRIVATE, "clash", bytes());
  EXPECT_EQ(XRC_OK, unwrap(&kek.r, w, clash, 0, 0x222));
  std::string listed = t.tool("--list-objects --type pubkey");
  size_t first = listed.find("label:      clash");
  EXPECT_NE(std::string::npos, first);
  EXPECT_EQ(std::string::npos, listed.find("label:      clash", first + 1));
}

TEST_F(Wrap, RefusalsAndTheLabelRule) {
  p11test_env("SYM_WRAP", "1");
  t.load();
  Key des(XP11_KIND_DES, "des", pattern(8, 1)),
      des3(XP11_KIND_DES3, "des3", pattern(24, 2), 1, bytes(8, 0));
  Key rc4(XP11_KIND_RC4, "rc4", pattern(16, 3));
  place(t, des);
  place(t, des3);
  long wraps = p11test_count("calls:C_WrapKey");
  Key nobody(XP11_KIND_DES3, "nobody", bytes());
  (void)wrap(&nobody.r, &des.r, 0x220, xrc_of(9100));
  (void)wrap(&des.r, &des3.r, 0x221, xrc_of(9023));  // 0x221 belongs to DES2 and DES3
  (void)wrap(&des3.r, &rc4.r, 0x220, xrc_of(9023));
  XP11ObjectRecord rsaPriv = record_of(XP11_KIND_RSA_PRIVATE, "x", 1);
  (void)wrap(&rsaPriv, &des.r, 0x220, xrc_of(9023));  // a private key does not wrap
  EXPECT_EQ(wraps, p11test_count("calls:C_WrapKey"));

  // Too small a buffer: the module's 9075 and the length it needs.
  uint8_t small[4];
  uint32_t n = sizeof(small);
  EXPECT_EQ(9075, OrreryP11WrapKey(&t.session, &des3.r, &des.r, small, &n, 0x222));
  EXPECT_EQ(16u, n);

  bytes w = wrap(&des3.r, &des.r, 0x220);
  long unwraps = p11test_count("calls:C_UnwrapKey");
  Key taken(XP11_KIND_DES, "des", bytes());  // the label a secret key carries
  EXPECT_EQ(9101, unwrap(&des3.r, w, taken, 0, 0x220));
  Key newRc4(XP11_KIND_RC4, "new", bytes());
  EXPECT_EQ(9023, unwrap(&des3.r, w, newRc4, 0, 0x220));
  XP11ObjectRecord rsaPub = record_of(XP11_KIND_RSA_PUBLIC, "x");
  Key fresh(XP11_KIND_DES, "fresh", bytes());
  EXPECT_EQ(9023, OrreryP11UnwrapKey(&t.session, &rsaPub, w.data(), 8, &fresh.r, 0, 0));
  EXPECT_EQ(unwraps, p11test_count("calls:C_UnwrapKey"));
  EXPECT_EQ(XRC_OK, unwrap(&des3.r, w, fresh, 0, 0x220));
  EXPECT_FALSE(kept_template("C_UnwrapKey").has(CKA_VALUE_LEN));  // DES keys have none
  EXPECT_NE(std::string::npos, t.tool("--list-objects --type secrkey").find("label:      fresh"));

  // Private records on a session not logged in: 9063, before the kinds count.
  ASSERT_EQ(XRC_OK, OrreryP11Logout(&t.session));
  (void)wrap(&des3.r, &rc4.r, 0x220, xrc_of(9063));
  Key other(XP11_KIND_DES, "other", bytes());
  EXPECT_EQ(9063, unwrap(&des3.r, w, other, 0, 0x220));
  XP11SessionContext closed = {};
  EXPECT_EQ(9111, OrreryP11UnwrapKey(&closed, &des3.r, w.data(), 8, &other.r, 0, 0x220));
}
