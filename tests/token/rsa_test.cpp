#define OPENSSL_SUPPRESS_DEPRECATED
// RSA on the token: the two token operations and the token RSA method behind
// ordinary OpenSSL calls, cross-checked with the openssl command line; the
// test module's counters show that the token really did the work.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "objects_fixture.h"
#include "token/readers.h"
#include "token/rsa_method.h"
#include "token/rsa_ops.h"

using namespace kvtest;

namespace {

// A token key as an OpenSSL key: modulus and exponent read from the token's
// public key object, private operations through the token method.
struct TokenKey {
  XP11KeyHolder *holder = nullptr;
  EVP_PKEY *pkey = nullptr;
  ~TokenKey() {
    EVP_PKEY_free(pkey);
    OrreryP11FreeKeyHolder(holder);
  }
  RSA *rsa() const { return const_cast<RSA *>(EVP_PKEY_get0_RSA(pkey)); }
};

void make_key(TokenObjects &t, const std::string &label, uint32_t kind, TokenKey *k,
              const std::string &modulus_of = "") {
  XP11ObjectRecord pub = record_of(XP11_KIND_RSA_PUBLIC, modulus_of.empty() ? label : modulus_of);
  ASSERT_EQ(XRC_OK, OrreryP11ReadRSAPublicKey(&t.session, &pub));
  auto *v = static_cast<XP11RsaPublicValue *>(pub.value);
  XP11ObjectRecord key = record_of(kind, label, kind == XP11_KIND_RSA_PRIVATE ? 1 : 0);
  ASSERT_EQ(XRC_OK, OrreryP11NewKeyHolder(&t.session, &key, &k->holder));
  ASSERT_EQ(XRC_OK, OrreryP11NewRSAKey(k->holder, v->modulus.data, v->modulus.length,
                                       v->exponent.data, v->exponent.length, &k->pkey));
  OrreryP11FreeObjectRecord(&pub);
}

bytes digest_sign(EVP_PKEY *pkey, const bytes &msg) {
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  size_t n = 0;
  bytes sig;
  if (EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, pkey) == 1 &&
      EVP_DigestSign(ctx, nullptr, &n, msg.data(), msg.size()) == 1) {
    sig.resize(n);
    if (EVP_DigestSign(ctx, sig.data(), &n, msg.data(), msg.size()) == 1)
      sig.resize(n);
    else
      sig.clear();
  }
  EVP_MD_CTX_free(ctx);
  return sig;
}

// openssl's PKCS#1 type 1 signature of block (no digest) with the key of label.
bytes openssl_sign(TokenObjects &t, const std::string &label, const bytes &block) {
  write_file(t.file("block"), block);
  must_run("openssl pkeyutl -sign -inkey '" + t.file(label + ".key.pem") + "' -in '" +
           t.file("block") + "' -out '" + t.file("sig") + "'");
  return read_file(t.file("sig"));
}

}  // namespace

TEST(TokenRsaMethod, DigestSignRunsOnTheTokenAndVerifiesWithOpenssl) {
  TokenObjects t;
  t.place_rsa("k1", "01");
  t.load();
  TokenKey k;
  make_key(t, "k1", XP11_KIND_RSA_PRIVATE, &k);
  EXPECT_STREQ("Orrery PKCS#11 PKCS#1 RSA", RSA_meth_get0_name(RSA_get_method(k.rsa())));
  bytes msg = bytes_of("signed on the token");
  long before = p11test_count("calls:C_Sign");
  bytes sig = digest_sign(k.pkey, msg);
  ASSERT_EQ(128u, sig.size());
  EXPECT_EQ(1, p11test_count("calls:C_Sign") - before);  // not signed in software
  write_file(t.file("msg"), msg);
  write_file(t.file("sig"), sig);
  EXPECT_NE(std::string::npos,
            must_run("openssl dgst -sha256 -verify '" + t.file("k1.pub.pem") + "' -signature '" +
                     t.file("sig") + "' '" + t.file("msg") + "'")
                .find("Verified OK"));
}

TEST(TokenRsaMethod, PrivateDecryptReturnsThePlaintextLength) {
  TokenObjects t;
  t.place_rsa("k1", "01");
  t.load();
  TokenKey k;
  make_key(t, "k1", XP11_KIND_RSA_PRIVATE, &k);
  write_file(t.file("plain"), std::string("eleven byte"));
  must_run("openssl pkeyutl -encrypt -pubin -inkey '" + t.file("k1.pub.pem") + "' -in '" +
           t.file("plain") + "' -out '" + t.file("ct") + "'");
  bytes ct = read_file(t.file("ct"));
  unsigned char out[128];
  long before = p11test_count("calls:C_Decrypt");
  int n =
      RSA_private_decrypt(static_cast<int>(ct.size()), ct.data(), out, k.rsa(), RSA_PKCS1_PADDING);
  ASSERT_EQ(11, n);
  EXPECT_EQ("eleven byte", std::string(reinterpret_cast<char *>(out), 11));
  EXPECT_EQ(1, p11test_count("calls:C_Decrypt") - before);
}

TEST(TokenRsaMethod, PaddingIsAlwaysPkcs1OnTheToken) {
  TokenObjects t;
  t.place_rsa("k1", "01");
  t.load();
  TokenKey k;
  make_key(t, "k1", XP11_KIND_RSA_PRIVATE, &k);
  bytes block = bytes_of("a DigestInfo stands here");
  unsigned char sig[128];
  ASSERT_EQ(128, RSA_private_encrypt(static_cast<int>(block.size()), block.data(), sig, k.rsa(),
                                     RSA_NO_PADDING));
  // openssl pads the same block with PKCS#1 type 1 in software.
  EXPECT_EQ(openssl_sign(t, "k1", block), bytes(sig, sig + 128));
}

TEST(TokenRsaMethod, PublicKeyRecordsEncryptAndRecover) {
  TokenObjects t;
  t.place_rsa("k1", "01");
  t.load();
  TokenKey k;
  make_key(t, "k1", XP11_KIND_RSA_PUBLIC, &k);
  bytes msg = bytes_of("for the private key");
  unsigned char ct[128];
  long enc = p11test_count("calls:C_Encrypt"), sign = p11test_count("calls:C_Sign");
  // The record's kind, not the slot, chooses the token call.
  ASSERT_EQ(128, RSA_private_encrypt(static_cast<int>(msg.size()), msg.data(), ct, k.rsa(),
                                     RSA_PKCS1_PADDING));
  EXPECT_EQ(1, p11test_count("calls:C_Encrypt") - enc);
  EXPECT_EQ(0, p11test_count("calls:C_Sign") - sign);
  write_file(t.file("ct"), bytes(ct, ct + 128));
  EXPECT_EQ(text_of(msg), must_run("openssl pkeyutl -decrypt -inkey '" + t.file("k1.key.pem") +
                                   "' -in '" + t.file("ct") + "'"));

  // Verify-recover (the test module's) of a signature openssl made.
  bytes sig = openssl_sign(t, "k1", msg);
  unsigned char out[128];
  int n =
      RSA_public_decrypt(static_cast<int>(sig.size()), sig.data(), out, k.rsa(), RSA_PKCS1_PADDING);
  ASSERT_EQ(static_cast<int>(msg.size()), n);
  EXPECT_EQ(msg, bytes(out, out + n));
}

TEST(TokenRsaMethod, SlotsFailWithoutTouchingTheToken) {
  TokenObjects t;
  t.place_rsa("k1", "01");
  t.place_rsa("small", "02", 512);
  t.load();
  unsigned char buf[128], in[20] = {1};
  // No application data: -1, no token call.
  RSA *bare = RSA_new();
  ASSERT_EQ(1, RSA_set_method(bare, OrreryP11GetRSAMethod()));
  long inits = p11test_count("calls:C_SignInit");
  EXPECT_EQ(-1, RSA_private_encrypt(20, in, buf, bare, RSA_PKCS1_PADDING));
  EXPECT_EQ(-1, RSA_private_decrypt(20, in, buf, bare, RSA_PKCS1_PADDING));
  EXPECT_EQ(0, p11test_count("calls:C_SignInit") - inits);
  RSA_free(bare);
  // A token answer longer than the modulus the key claims: the module
  // refuses the small buffer and the slot fails.
  TokenKey k;
  make_key(t, "k1", XP11_KIND_RSA_PRIVATE, &k, "small");
  EXPECT_EQ(64, RSA_size(k.rsa()));
  EXPECT_EQ(-1, RSA_private_encrypt(20, in, buf, k.rsa(), RSA_PKCS1_PADDING));
  EXPECT_EQ(1, p11test_count("calls:C_SignInit") - inits);
}

TEST(TokenRsaOps, Failures) {
  TokenObjects t;
  t.place_rsa("k1", "01");
  t.place_rsa("k2", "02");
  t.tool("--write-object '" + t.file("k2.key.der") + "' --type privkey --label k1 --id 03");
  t.place_rsa("k3", "04");
  t.load();
  struct {
    const char *name;
    uint32_t kind;
    const char *label;
    uint8_t priv;
    CK_STATE state;
    uint32_t capacity;
    int32_t want;
    long searches, inits;  // C_FindObjectsInit and C_SignInit calls made
  } cases[] = {
      {"two-keys-one-label", XP11_KIND_RSA_PRIVATE, "k1", 1, CKS_RW_USER_FUNCTIONS, 128, 9102, 1,
       0},
      {"not-found", XP11_KIND_RSA_PRIVATE, "none", 1, CKS_RW_USER_FUNCTIONS, 128, 9100, 1, 0},
      {"private-without-login", XP11_KIND_RSA_PRIVATE, "k3", 1, CKS_RW_PUBLIC_SESSION, 128, 9063, 0,
       0},
      {"login-check-before-kind", 0, "k3", 1, CKS_RW_PUBLIC_SESSION, 128, 9063, 0, 0},
      {"unsupported-kind", XP11_KIND_CERT, "k3", 0, CKS_RW_USER_FUNCTIONS, 128, 9023, 0, 0},
      {"capacity-too-small", XP11_KIND_RSA_PRIVATE, "k3", 1, CKS_RW_USER_FUNCTIONS, 100, 9075, 1,
       1},
  };
  CK_STATE real = t.session.info.state;
  uint8_t data[35] = {0x30}, out[256];
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    t.session.info.state = c.state;
    XP11ObjectRecord r = record_of(c.kind, c.label, c.priv);
    long f0 = p11test_count("calls:C_FindObjectsInit"), s0 = p11test_count("calls:C_SignInit");
    uint32_t len = c.capacity;
    EXPECT_EQ(c.want, OrreryP11RSASignOrEncrypt(&t.session, &r, data, sizeof(data), out, &len));
    EXPECT_EQ(c.searches, p11test_count("calls:C_FindObjectsInit") - f0);
    EXPECT_EQ(c.inits, p11test_count("calls:C_SignInit") - s0);
  }
  t.session.info.state = real;

  // The first call finds the key and keeps its handle; the second searches no
  // more. Both sign although the too-small buffer above left the module's
  // sign operation active until the layer finished it.
  XP11ObjectRecord r = record_of(XP11_KIND_RSA_PRIVATE, "k3", 1);
  long f0 = p11test_count("calls:C_FindObjectsInit");
  // No output buffer: refused before the module (a length query would leave
  // the operation active), so the signatures below still go through.
  uint32_t none = sizeof(out);
  EXPECT_EQ(9006, OrreryP11RSASignOrEncrypt(&t.session, &r, data, sizeof(data), nullptr, &none));
  EXPECT_EQ(0, p11test_count("calls:C_FindObjectsInit") - f0);
  for (int i = 0; i < 2; i++) {
    uint32_t len = sizeof(out);
    ASSERT_EQ(XRC_OK, OrreryP11RSASignOrEncrypt(&t.session, &r, data, sizeof(data), out, &len));
    EXPECT_EQ(128u, len);
  }
  EXPECT_NE(0u, r.handle);
  EXPECT_EQ(1, p11test_count("calls:C_FindObjectsInit") - f0);

  // A failing search reaches the caller with its own code.
  p11test_setting("RV_C_FindObjectsInit", "0xB3");
  XP11ObjectRecord again = record_of(XP11_KIND_RSA_PRIVATE, "k3", 1);
  uint32_t len = sizeof(out);
  EXPECT_EQ(9046, OrreryP11RSADecryptOrRecover(&t.session, &again, data, sizeof(data), out, &len));
  XP11SessionContext closed = t.session;
  closed.functions = nullptr;
  EXPECT_EQ(9111, OrreryP11RSASignOrEncrypt(&closed, &r, data, sizeof(data), out, &len));
}

TEST(TokenRsaMethod, NewKeyRefusesMissingOrOversizedComponents) {
  XP11SessionContext session = {};
  XP11ObjectRecord key = record_of(XP11_KIND_RSA_PRIVATE, "k", 1);
  XP11KeyHolder *holder = nullptr;
  ASSERT_EQ(XRC_OK, OrreryP11NewKeyHolder(&session, &key, &holder));
  const uint8_t n[] = {0xC5, 0x01, 0x77, 0x21}, e[] = {1, 0, 1};
  struct {
    const char *name;
    const uint8_t *n;
    uint32_t nlen;
    const uint8_t *e;
    uint32_t elen;
    int32_t want;
  } cases[] = {
      {"no-modulus", nullptr, 4, e, 3, 5005},
      {"empty-modulus", n, 0, e, 3, 5005},
      {"no-exponent", n, 4, nullptr, 3, 5005},
      {"modulus-beyond-int", n, 0x80000000u, e, 3, 5005},
      {"exponent-beyond-int", n, 4, e, 0xFFFFFFFFu, 5005},
      {"ok", n, 4, e, 3, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EVP_PKEY *pkey = nullptr;
    EXPECT_EQ(c.want, OrreryP11NewRSAKey(holder, c.n, c.nlen, c.e, c.elen, &pkey));
    EXPECT_EQ(c.want == 0, pkey != nullptr);
    if (pkey) {
      EXPECT_EQ(4, EVP_PKEY_get_size(pkey));
      EXPECT_EQ(OrreryP11GetRSAMethod(), RSA_get_method(EVP_PKEY_get0_RSA(pkey)));
    }
    EVP_PKEY_free(pkey);
  }
  OrreryP11FreeKeyHolder(holder);
}
