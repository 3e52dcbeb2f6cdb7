// Token certificates and keys as engine handles, on SoftHSM2 through the test
// module (whose counters show that the token did the work).
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include "jni/glue/token_keys.h"
#include "pki/keys.h"
#include "token/writers.h"
#include "token/objects_fixture.h"

using namespace kvtest;

// The cases fix how loosely identifiers are read. Digits are taken in pairs and an odd last digit
// is dropped, so "0a1" gives the single byte 0x0A and "a" gives none. Text that is not hex is no
// error: "zz" becomes 0x00. A zero byte follows the result even when it is empty, so b can be read
// and freed in every case.
TEST(TokenGlue, HexIdentifiers) {
  static const struct {
    const char *text;
    bytes want;
  } kCases[] = {
      {"0a1F", {0x0A, 0x1F}}, {"0a1", {0x0A}}, {"zz", {0x00}}, {"a", {}}, {"", {}},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.text);
    uint8_t *b = nullptr;
    // Starts at a wrong length, so the two empty cases pass only if the call really stores 0.
    uint32_t n = 99;
    ASSERT_EQ(XRC_OK, zmxP11HexToBytes(c.text, static_cast<uint32_t>(strlen(c.text)), &b, &n));
    EXPECT_EQ(c.want, bytes(b, b + n));
    EXPECT_EQ(0, b[n]);
    zmxCryptFree(b);
  }
  uint8_t *b = nullptr;
  uint32_t n = 0;
  // A null text fails even with length 0, unlike the empty string, which succeeds with no bytes.
  EXPECT_EQ(XRC_NO_MEMORY, zmxP11HexToBytes(nullptr, 0, &b, &n));
}

// Each test starts with the RSA objects labelled "signer" under identifier 0a1f, placed before
// load() and then used through t.session.
struct Glue : ::testing::Test {
  TokenObjects t;
  void SetUp() override {
    t.place_rsa("signer", "0a1f");
    t.load();
  }
};

TEST_F(Glue, KeysByLabelAndIdSignOnTheToken) {
  XHandle *cert = nullptr, *byLabel = nullptr, *byId = nullptr;
  ASSERT_EQ(XRC_OK, zmxP11GetCertificate(&t.session, "signer", 0, &cert));
  EXPECT_EQ(XH_CERT, cert->type);
  XHandle *again = nullptr;
  // The identifier is compared as bytes, so the mixed case of "0A1f" finds what was placed as
  // "0a1f".
  ASSERT_EQ(XRC_OK, zmxP11GetCertificate(&t.session, "0A1f", XP11_BY_ID, &again));
  EXPECT_EQ(0, X509_cmp(static_cast<X509 *>(cert->object), static_cast<X509 *>(again->object)));
  ASSERT_EQ(XRC_OK, zmxP11GetPrivateKey(&t.session, "signer", 0, &byLabel));
  ASSERT_EQ(XRC_OK, zmxP11GetPrivateKey(&t.session, "0a1f", XP11_BY_ID, &byId));
  // A token key refers to the caller's own session object, not to a copy, so the session has to
  // outlive the key. A certificate handle has no session and yields null.
  EXPECT_EQ(&t.session, zmxP11TokenKeySession(byId));
  EXPECT_EQ(nullptr, zmxP11TokenKeySession(cert));

  write_file(t.file("m"), std::string("signed on the token"));
  bytes m = read_file(t.file("m"));
  for (XHandle *key : {byLabel, byId}) {
    // Taken anew for each key: exactly one more C_Sign must follow, which a signature made in
    // software would not show.
    long signs = p11test_count("calls:C_Sign");
    XBlob sig = {0, nullptr};
    // The whole message goes in, not a digest; openssl then verifies the result with SHA-256 over
    // the same file.
    ASSERT_EQ(XRC_OK, zmxCryptPureSign(key, m.data(), static_cast<uint32_t>(m.size()),
                                       0x10000 | 4, &sig));
    EXPECT_EQ(signs + 1, p11test_count("calls:C_Sign"));
    write_file(t.file("sig"), bytes(sig.data, sig.data + sig.length));
    zmxCryptFreeBlob(&sig);
    must_run("openssl dgst -sha256 -verify " + t.file("signer.pub.pem") + " -signature " +
             t.file("sig") + " " + t.file("m"));
  }
  // The software encoders refuse a key without private components.
  XBlob der = {0, nullptr};
  EXPECT_NE(XRC_OK, zmxCryptEncodeObject(byId, XH_PRIVATE_KEY, &der, 0, nullptr));
  for (XHandle *h : {cert, again, byLabel, byId}) zmxCryptFreeHandle(h);
  // Releasing the keys left the session open and usable.
  uint8_t r[8];
  EXPECT_EQ(XRC_OK, OrreryP11GenerateRandom(&t.session, r, sizeof(r)));
}

TEST_F(Glue, PublicKeyEncryptsOnTheToken) {
  XHandle *pub = nullptr;
  ASSERT_EQ(XRC_OK, zmxP11GetPublicKey(&t.session, "signer", &pub));
  EXPECT_EQ(XH_PUBLIC_KEY, pub->type);
  long before = p11test_count("calls:C_Encrypt");
  const uint8_t msg[] = "secret";
  XBlob out = {0, nullptr};
  // Length 6 leaves out the terminating NUL of msg, so the decrypted text compares equal to
  // "secret".
  ASSERT_EQ(XRC_OK, zmCryptPublicEncrypt(pub, msg, 6, 0, &out));
  EXPECT_EQ(before + 1, p11test_count("calls:C_Encrypt"));
  write_file(t.file("ct"), bytes(out.data, out.data + out.length));
  zmxCryptFreeBlob(&out);
  EXPECT_EQ("secret", must_run("openssl pkeyutl -decrypt -inkey " + t.file("signer.key.pem") +
                               " -in " + t.file("ct")));
  zmxCryptFreeHandle(pub);
}

TEST_F(Glue, LookupFailures) {
  XHandle *h = nullptr;
  // Identifiers match as a whole: 0a is only the first byte of 0a1f and finds nothing.
  EXPECT_EQ(XRC_P11_NOT_FOUND, zmxP11GetPrivateKey(&t.session, "0a", XP11_BY_ID, &h));
  // The odd digit is dropped here too, so this searches for the one byte 0x0A and reports not
  // found. The texts "a" and "" below leave no byte at all and are refused as arguments instead of
  // being searched with an empty identifier.
  EXPECT_EQ(XRC_P11_NOT_FOUND, zmxP11GetCertificate(&t.session, "0a1", XP11_BY_ID, &h));
  EXPECT_EQ(XRC_BAD_ARG, zmxP11GetPrivateKey(&t.session, "a", XP11_BY_ID, &h));
  EXPECT_EQ(XRC_BAD_ARG, zmxP11GetPrivateKey(&t.session, "", XP11_BY_ID, &h));
  EXPECT_EQ(XRC_BAD_ARG, zmxP11GetCertificate(&t.session, "a", XP11_BY_ID, &h));
  EXPECT_EQ(XRC_BAD_ARG, zmxP11GetCertificate(nullptr, "signer", 0, &h));
  EXPECT_EQ(XRC_BAD_ARG, zmxP11GetPublicKey(&t.session, nullptr, &h));
  EXPECT_EQ(XRC_P11_NOT_FOUND, zmxP11GetPublicKey(&t.session, "nobody", &h));
  // A private certificate is never found; two under one label are ambiguous.
  bytes der = read_file(t.file("signer.cert.der"));
  XP11CertValue cv{};
  // The record only points at cv, and cv at der, so both must live until the write returns.
  cv.value = {der.data(), static_cast<uint32_t>(der.size())};
  cv.subject = cv.value;  // any bytes do for the search
  XP11ObjectRecord hidden = record_of(XP11_KIND_CERT, "hidden", 1);
  hidden.value = &cv;
  ASSERT_EQ(XRC_OK, OrreryP11WriteCertObject(&t.session, &hidden));
  EXPECT_EQ(XRC_P11_NOT_FOUND, zmxP11GetCertificate(&t.session, "hidden", 0, &h));
  // The second certificate has another identifier but the same label, and that alone makes the
  // lookup by label ambiguous.
  t.tool("--write-object '" + t.file("signer.cert.der") + "' --type cert --label signer --id 02");
  EXPECT_EQ(XRC_P11_AMBIGUOUS, zmxP11GetCertificate(&t.session, "signer", 0, &h));
  EXPECT_EQ(nullptr, h);
}

TEST_F(Glue, KeyFromARecordAlreadyRead) {
  XP11ObjectRecord r = record_of(XP11_KIND_RSA_PRIVATE, "signer", 1);
  ASSERT_EQ(XRC_OK, OrreryP11ReadObject(&t.session, &r));
  XHandle *key = nullptr;
  ASSERT_EQ(XRC_OK, zmxP11KeyFromObjectRecord(&t.session, &r, &key));
  // Ownership moves with the value, so the test frees the key and leaves the record alone.
  EXPECT_EQ(nullptr, r.value);  // the key took it
  const uint8_t d[20] = {1};
  XBlob sig = {0, nullptr};
  EXPECT_EQ(XRC_OK, zmxCryptPureSign(key, d, sizeof(d), 0x20000, &sig));
  zmxCryptFreeBlob(&sig);
  zmxCryptFreeHandle(key);
}
