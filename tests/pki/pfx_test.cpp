// PKCS#12 files made by `openssl pkcs12 -export` (AES and legacy forms) and
// by the JDK's keytool, opened with their passwords.
#include <gtest/gtest.h>
#include <openssl/asn1t.h>
#include <openssl/pem.h>

#include <chrono>

#include "pki/certs.h"
#include "pki/keys.h"
#include "pki/pbe_limit.h"
#include "pki/pfx.h"
#include "store_fixture.h"

using namespace storetest;
using kvtest::bytes;
using kvtest::must_run;

namespace {

// Opens PKCS#12 files from openssl and keytool and takes out the private key and its certificate.
// Decoding gives a handle that is still closed; zmxCryptPFXParse checks the password and fills the
// lists that the index getters read, so it has to come before them. expect_pair then proves that
// key and certificate belong together. The last two tests raise iteration counts inside otherwise
// valid data and expect a refusal before the costly derivation starts.
XHandle *pfx_of(const std::string &path) {
  bytes der = kvtest::read_file(path);
  XHandle *h = nullptr;
  EXPECT_EQ(XRC_OK, zmxCryptDecodeObject(&h, XH_PKCS12, der.data(),
                                         static_cast<uint32_t>(der.size()), 0, nullptr));
  return h;
}

struct Pfx : ::testing::Test {
  kvtest::TempDir t;
  // opts must supply the output password, or openssl would prompt for one. The intermediate is put
  // in the file as well, so that expect_pair can check it is not listed. Reusing a name overwrites
  // the earlier file.
  std::string p12(const std::string &name, const std::string &opts) {
    std::string out = t.file(name);
    must_run("openssl pkcs12 -export " + opts + " -inkey " + chain_file("good.key") + " -in " +
             chain_file("good.pem") + " -certfile " + chain_file("inter.pem") + " -out " + out);
    return out;
  }
};

// The key at 0 signs; the certificate at 0 carries its public key.
void expect_pair(XHandle *pfx) {
  XHandle *key = nullptr, *cert = nullptr, *pub = nullptr;
  // A failed ASSERT leaves just this helper; the calling test goes on.
  ASSERT_EQ(XRC_OK, zmxCryptPFXGetPrivateKey(pfx, 0, 0, &key));
  ASSERT_EQ(XRC_OK, zmxCryptPFXGetCertificate(pfx, 0, 0, &cert));
  ASSERT_EQ(XRC_OK, zmxCryptCertGetPublicKey(cert, &pub));
  EXPECT_EQ(XRC_OK, zmxCryptCheckKeyPair(key, pub));
  XHandle *none = nullptr;
  EXPECT_EQ(XRC_PFX_INDEX, zmxCryptPFXGetCertificate(pfx, 1, 0, &none));  // issuers are not kept
  EXPECT_EQ(XRC_PFX_INDEX, zmxCryptPFXGetPrivateKey(pfx, 1, 0, &none));
  // A negative index has its own codes, NO_KEY and NO_CERT, while one past the end gives
  // PFX_INDEX.
  EXPECT_EQ(XRC_PFX_NO_KEY, zmxCryptPFXGetPrivateKey(pfx, -1, 0, &none));
  EXPECT_EQ(XRC_PFX_NO_CERT, zmxCryptPFXGetCertificate(pfx, -1, 0, &none));
  for (XHandle *h : {key, cert, pub}) zmxCryptFreeHandle(h);
}

}  // namespace

TEST_F(Pfx, OpensslFormsOpenWithTheirPasswords) {
  static const struct {
    const char *name, *opts, *password;
  } kCases[] = {
      {"aes", "-passout pass:secret", "secret"},
      {"legacy", "-legacy -passout pass:secret", "secret"},
      {"empty string", "-passout pass:", ""},
      {"empty as null", "-passout pass:", nullptr},
      {"unencrypted key", "-keypbe NONE -certpbe NONE -passout pass:pw", "pw"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    XHandle *pfx = pfx_of(p12("case.p12", c.opts));
    XHandle *none = nullptr;
    // Decoding alone does not open the file: until a parse succeeds the getters answer NOT_OPEN.
    EXPECT_EQ(XRC_PFX_NOT_OPEN, zmxCryptPFXGetPrivateKey(pfx, 0, 0, &none));
    ASSERT_EQ(XRC_OK, zmxCryptPFXParse(pfx, c.password));
    expect_pair(pfx);
    // In the row without encryption the MAC is what ties the file to a password, so a wrong one is
    // still noticed there.
    EXPECT_EQ(XRC_PFX_MAC, zmxCryptPFXParse(pfx, "wrong"));
    expect_pair(pfx);  // a failed open keeps what the handle had
    zmxCryptFreeHandle(pfx);
  }
}

// Opening runs in the calling thread's contexts: with every fetch from the
// default context made to fail, the files still open (MAC, safes, key bag,
// certificate bag: OpenSSL 3.0 alone would decode a bag's certificate in the
// default context) and the key is the certificate's.
TEST_F(Pfx, OpensWithoutTheDefaultContext) {
  std::string aes = p12("aes.p12", "-passout pass:secret");
  std::string legacy = p12("legacy.p12", "-legacy -passout pass:secret");
  bytes der = kvtest::read_file(chain_file("good.pem"));
  XHandle *cert = nullptr, *pub = nullptr;
  // Decoded before the default context is disabled; it serves as an independent copy to compare
  // with what the files yield.
  ASSERT_EQ(XRC_OK, zmxCryptDecodeObject(&cert, XH_CERT, der.data(),
                                         static_cast<uint32_t>(der.size()), XFMT_TEXT_IN, nullptr));
  // The property query asks for a provider that does not exist, so fetches that rely on the
  // default context find no algorithm.
  ASSERT_EQ(1, EVP_set_default_properties(nullptr, "provider=kv-none"));
  ASSERT_EQ(XRC_OK, zmxCryptCertGetPublicKey(cert, &pub));
  for (const std::string &path : {aes, legacy}) {
    SCOPED_TRACE(path);
    XHandle *pfx = pfx_of(path), *key = nullptr, *mine = nullptr;
    ASSERT_EQ(XRC_OK, zmxCryptPFXParse(pfx, "secret"));
    ASSERT_EQ(XRC_OK, zmxCryptPFXGetPrivateKey(pfx, 0, 0, &key));
    EXPECT_EQ(XRC_OK, zmxCryptCheckKeyPair(key, pub));
    ASSERT_EQ(XRC_OK, zmxCryptPFXGetCertificate(pfx, 0, 0, &mine));
    XHandle *itsKey = nullptr;
    ASSERT_EQ(XRC_OK, zmxCryptCertGetPublicKey(mine, &itsKey));
    // The key has to match the certificate from the file as well as the copy read from PEM.
    EXPECT_EQ(XRC_OK, zmxCryptCheckKeyPair(key, itsKey));
    for (XHandle *h : {itsKey, mine, key, pfx}) zmxCryptFreeHandle(h);
  }
  // The property is process-wide and would break later tests in this binary if it stayed set.
  EXPECT_EQ(1, EVP_set_default_properties(nullptr, ""));
  zmxCryptFreeHandle(pub);
  zmxCryptFreeHandle(cert);
}

TEST_F(Pfx, KeytoolStoresAndMissingMacs) {
  std::string ks = t.file("kt.p12");
  must_run("keytool -genkeypair -storetype PKCS12 -keystore " + ks +
           " -storepass changeit -keypass changeit -alias me -keyalg RSA -keysize 2048"
           " -dname CN=keytool -validity 2 2>&1");
  XHandle *pfx = pfx_of(ks);
  ASSERT_EQ(XRC_OK, zmxCryptPFXParse(pfx, "changeit"));
  XHandle *cert = nullptr, *key = nullptr;
  ASSERT_EQ(XRC_OK, zmxCryptPFXGetCertificate(pfx, 0, 0, &cert));
  ASSERT_EQ(XRC_OK, zmxCryptPFXGetPrivateKey(pfx, 0, 0, &key));
  // A second open gives new lists; what was taken before stays valid.
  ASSERT_EQ(XRC_OK, zmxCryptPFXParse(pfx, "changeit"));
  // Freed before the certificate and key are used: reading the subject and signing below work only
  // if both hold what they need by themselves.
  zmxCryptFreeHandle(pfx);
  char *subject = nullptr;
  ASSERT_EQ(XRC_OK, zmxCryptCertGetSubject(cert, 0, &subject));
  EXPECT_STREQ("CN=keytool", subject);
  zmxCryptFree(subject);
  XBlob sig = {0, nullptr};
  const uint8_t d[] = "data";
  // Length 4 leaves out the terminating zero of the array, which is 5 bytes long.
  EXPECT_EQ(XRC_OK, zmxCryptPureSign(key, d, 4, 0x10000 | 4, &sig));
  zmxCryptFreeBlob(&sig);
  zmxCryptFreeHandle(cert);
  zmxCryptFreeHandle(key);

  XHandle *nomac = pfx_of(p12("nomac.p12", "-nomac -passout pass:pw"));
  // Without a MAC the password cannot be confirmed, so the file is refused even with the right
  // one.
  EXPECT_EQ(XRC_PFX_MAC, zmxCryptPFXParse(nomac, "pw"));
  EXPECT_EQ(XRC_PFX_MAC, zmxCryptPFXParse(nomac, nullptr));
  XHandle *notPfx = chain_object(XH_CERT, "good.pem");
  EXPECT_EQ(XRC_WRONG_TYPE, zmxCryptPFXParse(notPfx, "pw"));
  zmxCryptFreeHandle(notPfx);
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptPFXParse(nullptr, "pw"));
  zmxCryptFreeHandle(nomac);
}

// Iteration counts a file asks for are bounded before any work is done.
TEST(PbeLimit, CraftedIterationCountsAreRefused) {
  enum { kPbes1, kPbes2, kScrypt };
  // scrypt rows: iter is N, then r and p.
  static const struct {
    const char *name;
    long iter;
    int scheme;
    uint64_t r, p;
    bool ok;
  } kCases[] = {{"pbes2 at the bound", kMaxPbeIterations, kPbes2, 0, 0, true},
                {"pbes2 past it", kMaxPbeIterations + 1, kPbes2, 0, 0, false},
                {"pbes1 at the bound", kMaxPbeIterations, kPbes1, 0, 0, true},
                {"pbes1 huge", 0x7FFFFFFF, kPbes1, 0, 0, false},
                {"scrypt as openssl writes it", 16384, kScrypt, 8, 1, true},
                {"scrypt at the bound", 32768, kScrypt, 1, kMaxScryptWork / 32768, true},
                {"scrypt past it", 32768, kScrypt, 1, kMaxScryptWork / 32768 + 1, false},
                {"scrypt p of minutes", 32768, kScrypt, 1, 65536, false}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    auto n = static_cast<uint64_t>(c.iter);
    // The null salts and IVs make OpenSSL generate random ones; they have no part in the limit.
    // These calls just build the algorithm identifier and derive no key.
    X509_ALGOR *alg =
        c.scheme == kScrypt
            ? PKCS5_pbe2_set_scrypt(EVP_aes_256_cbc(), nullptr, 8, nullptr, n, c.r, c.p)
        : c.scheme == kPbes2 ? PKCS5_pbe2_set_iv(EVP_aes_256_cbc(), static_cast<int>(c.iter),
                                                 nullptr, 8, nullptr, NID_hmacWithSHA256)
                             : PKCS5_pbe_set(NID_pbe_WithSHA1And3_Key_TripleDES_CBC,
                                             static_cast<int>(c.iter), nullptr, 8);
    ASSERT_NE(nullptr, alg);
    EXPECT_EQ(c.ok, zmx_pbe_iterations_ok(alg));
    X509_ALGOR_free(alg);
  }
  // A MAC that asks for 2^31-1 rounds is refused at once.
  kvtest::TempDir t;
  must_run("openssl pkcs12 -export -inkey " + chain_file("good.key") + " -in " +
           chain_file("good.pem") + " -passout pass:pw -out " + t.file("p.p12"));
  XHandle *pfx = pfx_of(t.file("p.p12"));
  auto *p12 = static_cast<PKCS12 *>(pfx->object);
  const ASN1_INTEGER *iter = nullptr;
  // get0 returns a pointer into the PKCS12 object itself, so the change made through it below is
  // what the next parse of this handle sees.
  PKCS12_get0_mac(nullptr, nullptr, nullptr, &iter, p12);
  ASSERT_NE(nullptr, iter);
  ASN1_INTEGER_set(const_cast<ASN1_INTEGER *>(iter), 0x7FFFFFFF);
  EXPECT_FALSE(zmx_pfx_mac_iterations_ok(p12));
  // The password is right; the refused count is reported with the same code as a failed MAC.
  EXPECT_EQ(XRC_PFX_MAC, zmxCryptPFXParse(pfx, "pw"));
  zmxCryptFreeHandle(pfx);
}

// An encrypted PKCS#8 key whose PBKDF2 count was raised to 2^31-1 after it
// was made is refused at once instead of deriving for minutes.
TEST(PbeLimit, EncryptedKeyWithACraftedCountIsRefused) {
  kvtest::TempDir t;
  // Made with a small count and altered afterwards, since creating a key with the huge count would
  // itself take minutes.
  must_run("openssl pkcs8 -topk8 -v2 aes-256-cbc -iter 2048 -passout pass:pw -in " +
           chain_file("good.key") + " -out " + t.file("k.p8"));
  std::string pem = kvtest::text_of(kvtest::read_file(t.file("k.p8")));
  BIO *in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509_SIG *sig = PEM_read_bio_PKCS8(in, nullptr, nullptr, nullptr);
  BIO_free(in);
  ASSERT_NE(nullptr, sig);
  X509_ALGOR *alg = nullptr;
  X509_SIG_getm(sig, &alg, nullptr);
  // The parameters are nested DER: unpacking yields decoded copies, and a change to a copy does
  // not reach sig until it is packed again.
  auto *pbe2 = static_cast<PBE2PARAM *>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), alg->parameter));
  ASSERT_NE(nullptr, pbe2);
  auto *kdf = static_cast<PBKDF2PARAM *>(
      ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter));
  ASSERT_NE(nullptr, kdf);
  ASN1_INTEGER_set(kdf->iter, 0x7FFFFFFF);
  // Packing runs from the inside out: the changed KDF parameters go into pbe2 first, then pbe2
  // into the key's algorithm. The other way round, the old count would be written back.
  ASSERT_NE(nullptr, ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), kdf, &pbe2->keyfunc->parameter));
  ASSERT_NE(nullptr, ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBE2PARAM), pbe2, &alg->parameter));
  PBKDF2PARAM_free(kdf);
  PBE2PARAM_free(pbe2);
  BIO *out = BIO_new(BIO_s_mem());
  ASSERT_EQ(1, PEM_write_bio_PKCS8(out, sig));
  X509_SIG_free(sig);
  char *text = nullptr;
  // text points into the BIO's own buffer, so the BIO must stay alive until decoding is done.
  long n = BIO_get_mem_data(out, &text);
  XHandle *h = nullptr;
  char password[] = "pw";
  auto start = std::chrono::steady_clock::now();
  EXPECT_NE(XRC_OK, zmxCryptDecodeObject(&h, XH_PRIVATE_KEY, reinterpret_cast<uint8_t *>(text),
                                         static_cast<uint32_t>(n), XFMT_TEXT_IN, password));
  // The raised count would derive a different key, so decoding would fail without any limit too.
  // The elapsed time is what shows that the derivation was not run.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  BIO_free(out);
}
