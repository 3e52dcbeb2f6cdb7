// Keys read through the RSA decoders: the engine accepts exactly the keys
// that OpenSSL's generic decoders accept, as the same keys, and refuses the
// rest with the key code. The generic decoders on the default context are
// the oracle: they are what the engine called before.
#include "keys_testkit.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <string>

using kvtest::bytes;
using kvtest::must_run;
using kvtest::read_file;

namespace {

// Holds one RSA key in four encodings, and an RSA-PSS and an EC key in two each. Each test builds
// its own set, so the keys differ from run to run and no expected bytes can be written down. 1024
// bits keeps the generation short.
struct Forms {
  kvtest::TempDir dir;
  bytes p1, p8, rsapub, spki, pss8, pss_spki, ec8, ec_spki;
  Forms() {
    std::string d = dir.path;
    must_run("cd " + d +
             " && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out k.pem"
             " && openssl rsa -in k.pem -traditional -outform DER -out p1.der 2>&1"
             " && openssl pkcs8 -topk8 -nocrypt -in k.pem -outform DER -out p8.der"
             " && openssl rsa -in k.pem -RSAPublicKey_out -outform DER -out rsapub.der 2>&1"
             " && openssl pkey -in k.pem -pubout -outform DER -out spki.der"
             " && openssl genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:1024 -out pss.pem"
             " && openssl pkey -in pss.pem -outform DER -out pss8.der"
             " && openssl pkey -in pss.pem -pubout -outform DER -out pss_spki.der"
             " && openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.pem"
             " && openssl pkey -in ec.pem -outform DER -out ec8.der"
             " && openssl pkey -in ec.pem -pubout -outform DER -out ec_spki.der");
    // Each name plus ".der" must match an output file of the command above. The first entry spells
    // out the pair type so that the others can be plain braces.
    for (auto [name, b] : {std::pair<const char *, bytes *>{"p1", &p1}, {"p8", &p8},
                           {"rsapub", &rsapub}, {"spki", &spki}, {"pss8", &pss8},
                           {"pss_spki", &pss_spki}, {"ec8", &ec8}, {"ec_spki", &ec_spki}})
      *b = read_file(dir.file(std::string(name) + ".der"));
  }
};

// With a null pointer to start from, i2d allocates the buffer itself, which is why it is freed
// here. A result of zero or less, its sign of failure, gives an empty vector.
template <class T, class F> bytes der_of(const T *obj, F i2d) {
  unsigned char *p = nullptr;
  int n = i2d(obj, &p);
  bytes b(p, p + (n > 0 ? n : 0));
  OPENSSL_free(p);
  return b;
}

// The set0 calls below take ownership of the buffer and free it with OPENSSL_free, so they can't
// be given a vector's memory.
unsigned char *copy_of(const bytes &b) {
  return static_cast<unsigned char *>(OPENSSL_memdup(b.data(), b.size()));
}

// A PKCS#8 PrivateKeyInfo holding key under the algorithm nid (parameters of
// type ptype: V_ASN1_NULL, or V_ASN1_UNDEF for none).
bytes pkcs8_with(const bytes &key, int nid, int ptype) {
  PKCS8_PRIV_KEY_INFO *p8 = PKCS8_PRIV_KEY_INFO_new();
  // From here p8 owns the copied key bytes and releases them when it is freed. Nothing checks that
  // key fits nid, which lets the tests put a key under the wrong algorithm.
  PKCS8_pkey_set0(p8, OBJ_nid2obj(nid), 0, ptype, nullptr, copy_of(key),
                  static_cast<int>(key.size()));
  bytes der = der_of(p8, i2d_PKCS8_PRIV_KEY_INFO);
  PKCS8_PRIV_KEY_INFO_free(p8);
  return der;
}

// A SubjectPublicKeyInfo with key as its bits, under the algorithm nid.
bytes spki_with(const bytes &key, int nid, int ptype) {
  X509_PUBKEY *pk = X509_PUBKEY_new();
  X509_PUBKEY_set0_param(pk, OBJ_nid2obj(nid), ptype, nullptr, copy_of(key),
                         static_cast<int>(key.size()));
  bytes der = der_of(pk, i2d_X509_PUBKEY);
  X509_PUBKEY_free(pk);
  return der;
}

// Takes its argument by value, so the caller's bytes stay as they were. The extra zero lies after
// the end of the outer DER element, and so tests how trailing data is treated.
bytes plus_byte(bytes b) {
  b.push_back(0);
  return b;
}
// b must not be empty. The outer DER length then promises one byte more than is there.
bytes minus_byte(bytes b) {
  b.pop_back();
  return b;
}

struct Case {
  const char *name;
  bytes der;
};

// Decodes with the engine and with the oracle, and compares what each made.
void expect_same(int32_t type, const Case &c) {
  SCOPED_TRACE(c.name);
  // The d2i calls move p past what they read, so the engine below is given c.der.data() and not p.
  const unsigned char *p = c.der.data();
  auto n = static_cast<long>(c.der.size());
  bool priv = type == XH_PRIVATE_KEY;
  EVP_PKEY *oracle = priv ? d2i_AutoPrivateKey(nullptr, &p, n) : d2i_PUBKEY(nullptr, &p, n);
  // A refused input leaves errors in OpenSSL's queue; they are dropped so that the engine's call
  // doesn't start with them.
  ERR_clear_error();
  XHandle *h = nullptr;
  xrc rc = zmxCryptDecodeObject(&h, type, c.der.data(), static_cast<uint32_t>(c.der.size()), 0,
                                nullptr);
  // The oracle's answer decides which result is expected. Both pointers are null on this path, so
  // there is nothing to free.
  if (!oracle) {
    EXPECT_EQ(XRC_BAD_KEY, rc);
    EXPECT_EQ(nullptr, h);
    return;
  }
  ASSERT_EQ(XRC_OK, rc);
  auto *mine = static_cast<EVP_PKEY *>(h->object);
  // The base id tells RSA from RSA-PSS, which a comparison of the modulus alone would miss.
  EXPECT_EQ(EVP_PKEY_get_base_id(oracle), EVP_PKEY_get_base_id(mine));
  XBlob out = {0, nullptr};
  EXPECT_EQ(XRC_OK, zmxCryptEncodeObject(h, h->type, &out, 0, nullptr));
  // Both decoded keys are encoded again and those bytes compared, not the input: a PKCS#8 input
  // and a traditional one can hold the same key, and an input may have a byte too many.
  bytes want = priv ? der_of(oracle, i2d_PrivateKey) : der_of(oracle, i2d_PUBKEY);
  EXPECT_EQ(kvkeys::hex(want), kvkeys::hex(out));
  zmxCryptFreeBlob(&out);
  zmxCryptFreeHandle(h);
  EVP_PKEY_free(oracle);
}

}  // namespace

TEST(RsaDecoders, PrivateKeysAsTheGenericDecoderReadsThem) {
  Forms f;
  // No row says whether its key should be accepted, since expect_same asks the oracle; a new row
  // needs just a name and bytes. {0x30, 0x00} is an empty SEQUENCE: valid DER inside a valid
  // wrapper, but with no key in it.
  const Case cases[] = {
      {"traditional", f.p1},
      {"PKCS#8", f.p8},
      {"PKCS#8 without parameters", pkcs8_with(f.p1, NID_rsaEncryption, V_ASN1_UNDEF)},
      {"PKCS#8 under the rsa alias", pkcs8_with(f.p1, NID_rsa, V_ASN1_NULL)},
      {"PKCS#8 RSA-PSS", f.pss8},
      {"RSA key under RSA-PSS", pkcs8_with(f.p1, NID_rsassaPss, V_ASN1_UNDEF)},
      {"PKCS#8 EC", f.ec8},
      {"traditional, a byte more", plus_byte(f.p1)},
      {"PKCS#8, a byte more", plus_byte(f.p8)},
      {"traditional, a byte short", minus_byte(f.p1)},
      {"PKCS#8, a byte short", minus_byte(f.p8)},
      {"PKCS#8 of no key", pkcs8_with(bytes{0x30, 0x00}, NID_rsaEncryption, V_ASN1_NULL)},
      {"public key", f.rsapub},
      {"empty", bytes{}},
  };
  for (const Case &c : cases) expect_same(XH_PRIVATE_KEY, c);
}

TEST(RsaDecoders, PublicKeysAsTheGenericDecoderReadsThem) {
  Forms f;
  // The last rows are inputs of the wrong kind: an RSAPublicKey without its SubjectPublicKeyInfo
  // wrapper, a private key, and no bytes at all.
  const Case cases[] = {
      {"SubjectPublicKeyInfo", f.spki},
      {"without parameters", spki_with(f.rsapub, NID_rsaEncryption, V_ASN1_UNDEF)},
      {"under the rsa alias", spki_with(f.rsapub, NID_rsa, V_ASN1_NULL)},
      {"RSA-PSS", f.pss_spki},
      {"RSA key under RSA-PSS", spki_with(f.rsapub, NID_rsassaPss, V_ASN1_UNDEF)},
      {"EC", f.ec_spki},
      {"a byte more", plus_byte(f.spki)},
      {"a byte short", minus_byte(f.spki)},
      {"bits of no key", spki_with(bytes{0x30, 0x00}, NID_rsaEncryption, V_ASN1_NULL)},
      {"bare RSAPublicKey", f.rsapub},
      {"private key", f.p8},
      {"empty", bytes{}},
  };
  for (const Case &c : cases) expect_same(XH_PUBLIC_KEY, c);
}
