// PKCS#7 verification of signatures made by `openssl cms` and `openssl smime`
// against stores of the chain made with `openssl ca`.
#include <gtest/gtest.h>

#include <algorithm>

#include "pki/pkcs7.h"
#include "pki/pkcs7_verify.h"
#include "store_fixture.h"

using namespace storetest;
using kvtest::bytes;
using kvtest::must_run;

namespace {

// With its line end this is 29 bytes, and the tests depend on its wording: one flips the character
// at index 3, another looks for "content that" inside the encoded message.
const std::string kText = "The content that was signed.\n";

// Each test has openssl write a message into t through sign(), gets it back as an engine handle
// from decode() and passes it to verify(). The fixture frees just the two stores; a message handle
// belongs to the test that asked for it.
struct Verify : ::testing::Test {
  kvtest::TempDir t;
  XHandle *root = nullptr, *withCrls = nullptr;
  void SetUp() override {
    kvtest::write_file(t.file("m.txt"), kText);
    // This store holds the root alone, so the intermediate has to come from the message. That is
    // why the chain tests pass inter.pem with -certfile.
    root = load_store(chain_text("root.pem"), "");
    withCrls = load_store(chain_text("root.pem") + chain_text("inter.pem"), chain_text("crls.pem"));
  }
  void TearDown() override {
    zmxCryptFreeHandle(root);
    zmxCryptFreeHandle(withCrls);
  }

  // openssl TOOL -sign by leaf (with the intermediate in the message).
  XHandle *sign(const std::string &tool, const std::string &opts, const std::string &leaf = "good") {
    // -binary keeps openssl from turning line ends into CR LF; without it the signed bytes would
    // differ from kText. The output always goes to s.p7, so a later call overwrites it, and until
    // then a test can read the raw message again.
    must_run("openssl " + tool + " -sign -binary -outform DER " + opts + " -in " + t.file("m.txt") +
             " -signer " + chain_file(leaf + ".pem") + " -inkey " + chain_file(leaf + ".key") +
             " -out " + t.file("s.p7"));
    return decode(kvtest::read_file(t.file("s.p7")));
  }
  XHandle *decode(const bytes &der) {
    XHandle *h = nullptr;
    // A function that returns a value can't use ASSERT, so a failed decode is recorded here and
    // the test goes on with whatever h holds.
    EXPECT_EQ(XRC_OK, zmxCryptDecodeObject(&h, XH_PKCS7, der.data(),
                                           static_cast<uint32_t>(der.size()), 0, nullptr));
    return h;
  }
  // The defaults ask for the first signer at time 0 with no criteria. The signer and certificate
  // outputs are null, so there is nothing more to free after a call.
  xrc verify(XHandle *store, XHandle *p7, const std::string *content, uint32_t flags,
             int64_t time = 0, const char *criteria = nullptr, int32_t index = 0) {
    const auto *c = content ? reinterpret_cast<const uint8_t *>(content->data()) : nullptr;
    return zmxCryptPKCS7Verify(store, p7, c, content ? static_cast<uint32_t>(content->size()) : 0,
                               criteria, index, flags, time, nullptr, nullptr);
  }
};

}  // namespace

TEST_F(Verify, SignaturesOfOpensslVerifyAgainstTheRoot) {
  const std::string chainIn = "-certfile " + chain_file("inter.pem");
  for (const char *tool : {"cms", "smime"})
    for (const char *attrs : {"", "-noattr"})
      for (const char *md : {"sha1", "sha224", "sha256", "sha384", "sha512"})
        for (bool detached : {true, false}) {
          // openssl leaves the content out unless -nodetach is given. The loops make 2 tools x 2
          // attribute settings x 5 digests x 2 placements = 40 messages.
          std::string opts = chainIn + " " + attrs + " -md " + md + (detached ? "" : " -nodetach");
          SCOPED_TRACE(std::string(tool) + " " + opts);
          XHandle *p7 = sign(tool, opts);
          if (detached) {
            EXPECT_EQ(XRC_OK, verify(root, p7, &kText, XVERIFY_DETACHED | XVERIFY_CHAIN));
            std::string other = kText + "!";
            // One byte more than was signed changes the digest, so the signature must fail even
            // though the chain is good.
            EXPECT_EQ(XRC_VERIFY_FAILED, verify(root, p7, &other, XVERIFY_DETACHED | XVERIFY_CHAIN));
            // With no content in the message and none from the caller there is nothing to digest,
            // which has its own code, apart from a failed signature.
            EXPECT_EQ(XRC_NO_CONTENT, verify(root, p7, nullptr, XVERIFY_CHAIN));
          } else {
            // For an attached message the caller's content is optional, but when given it must
            // equal what the message holds.
            EXPECT_EQ(XRC_OK, verify(root, p7, &kText, XVERIFY_CHAIN));
            EXPECT_EQ(XRC_OK, verify(root, p7, nullptr, XVERIFY_CHAIN));
          }
          zmxCryptFreeHandle(p7);
        }
}

TEST_F(Verify, AttachedContentChangedOrDifferentFromTheCallers) {
  XHandle *p7 = sign("cms", "-nodetach -certfile " + chain_file("inter.pem"));
  std::string shorter = kText.substr(1), changed = kText;
  // Turns the space after "The" (0x20) into "!" (0x21) and keeps the length. The shorter string
  // covers a difference in size, this one a difference in bytes alone.
  changed[3] ^= 1;
  EXPECT_EQ(XRC_CONTENT_DIFFERS, verify(root, p7, &shorter, XVERIFY_CHAIN));
  EXPECT_EQ(XRC_CONTENT_DIFFERS, verify(root, p7, &changed, XVERIFY_CHAIN));
  // With 0x4000 the caller's content is what is verified.
  EXPECT_EQ(XRC_VERIFY_FAILED, verify(root, p7, &changed, XVERIFY_DETACHED));
  EXPECT_EQ(XRC_OK, verify(root, p7, &kText, XVERIFY_DETACHED));
  zmxCryptFreeHandle(p7);
  // A byte changed inside the message itself.
  bytes der = kvtest::read_file(t.file("s.p7"));
  std::string s(der.begin(), der.end());
  size_t at = s.find("content that");
  ASSERT_NE(std::string::npos, at);
  // Makes the "c" of "content" a "C". The length stays the same, so the DER still decodes and the
  // damage shows up in verification, not in decode().
  der[at] ^= 0x20;
  p7 = decode(der);
  EXPECT_EQ(XRC_VERIFY_FAILED, verify(root, p7, nullptr, XVERIFY_CHAIN));
  zmxCryptFreeHandle(p7);
}

TEST_F(Verify, ChainsTimesRevocationAndCriteria) {
  const std::string chainIn = "-nodetach -certfile " + chain_file("inter.pem");
  XHandle *good = sign("cms", chainIn);
  EXPECT_EQ(XRC_OK, verify(nullptr, good, nullptr, 0));  // no chain check
  // The same null store that passes without a chain check fails once XVERIFY_CHAIN needs an issuer
  // from it.
  EXPECT_EQ(XRC_NO_ISSUER, verify(nullptr, good, nullptr, XVERIFY_CHAIN));
  // Time 1 is one second after the start of 1970, before the certificates begin. The -5 below
  // passes all the same, so a negative time is not taken as a moment before 1970.
  EXPECT_EQ(XRC_CERT_NOT_YET_VALID, verify(root, good, nullptr, XVERIFY_CHAIN, 1));
  EXPECT_EQ(XRC_OK, verify(root, good, nullptr, XVERIFY_CHAIN, -5));
  EXPECT_EQ(XRC_CERT_EXPIRED, verify(root, good, nullptr, XVERIFY_CHAIN, utc(2035, 1, 1)));
  EXPECT_EQ(XRC_OK, verify(withCrls, good, nullptr, XVERIFY_CRL));
  EXPECT_EQ(XRC_OK, verify(root, good, nullptr, 0, 0, "CN=Leaf good"));
  EXPECT_EQ(XRC_CERT_UNTRUSTED, verify(root, good, nullptr, 0, 0, "CN=Leaf bad"));
  // The message has one signer, so index 1 is past the end. The code differs with the criteria:
  // XRC_BAD_PKCS7 when they are given, XRC_GENERAL when they are null.
  EXPECT_EQ(XRC_BAD_PKCS7, verify(root, good, nullptr, 0, 0, "CN=Leaf good", 1));
  EXPECT_EQ(XRC_GENERAL, verify(root, good, nullptr, 0, 0, nullptr, 1));
  XHandle *si = nullptr, *cert = nullptr;
  // The caller owns both returned handles and frees them below together with the message.
  ASSERT_EQ(XRC_OK, zmxCryptPKCS7Verify(root, good, nullptr, 0, "", 0, XVERIFY_CHAIN, 0, &si, &cert));
  EXPECT_EQ(XH_SIGNER_INFO, si->type);
  XHandle *leaf = chain_object(XH_CERT, "good.pem");
  EXPECT_EQ(0, X509_cmp(static_cast<X509 *>(cert->object), static_cast<X509 *>(leaf->object)));
  for (XHandle *h : {good, si, cert, leaf}) zmxCryptFreeHandle(h);

  // Each leaf has its own expected code, so an engine that answered every revocation alike would
  // fail two of the three rows.
  static const struct {
    const char *leaf;
    int32_t want;
  } kRevoked[] = {{"keycomp", 5021}, {"removed", 5028}, {"plain", 5020}};
  for (const auto &r : kRevoked) {
    SCOPED_TRACE(r.leaf);
    XHandle *p7 = sign("cms", chainIn, r.leaf);
    EXPECT_EQ(r.want, verify(withCrls, p7, nullptr, XVERIFY_CRL));
    // The store holds the CRLs here too, yet the revoked leaf passes: only XVERIFY_CRL brings them
    // into the result.
    EXPECT_EQ(XRC_OK, verify(withCrls, p7, nullptr, XVERIFY_CHAIN));
    // Both outputs start as non-null junk that is never dereferenced, which proves that a failed
    // call sets them to null itself.
    XHandle *si2 = reinterpret_cast<XHandle *>(1), *c2 = reinterpret_cast<XHandle *>(1);
    EXPECT_EQ(r.want, zmxCryptPKCS7Verify(withCrls, p7, nullptr, 0, nullptr, 0, XVERIFY_CRL, 0,
                                          &si2, &c2));
    EXPECT_EQ(nullptr, si2);
    EXPECT_EQ(nullptr, c2);
    zmxCryptFreeHandle(p7);
  }
}

TEST_F(Verify, MissingSignerCertificatesAndOtherKinds) {
  // Two signers; the second one's certificate taken out of the message.
  must_run("openssl cms -sign -binary -nodetach -outform DER -in " + t.file("m.txt") + " -signer " +
           chain_file("good.pem") + " -inkey " + chain_file("good.key") + " -signer " +
           chain_file("other.pem") + " -inkey " + chain_file("other.key") + " -out " +
           t.file("two.p7"));
  XHandle *two = decode(kvtest::read_file(t.file("two.p7")));
  EXPECT_EQ(XRC_OK, verify(nullptr, two, nullptr, 0, 0, nullptr, 1));
  auto *p = static_cast<PKCS7 *>(two->object);
  // sk_X509_pop takes the last certificate off the stack and hands it over, so it has to be freed
  // here. p is the handle's own object, so the next verify sees the shortened list.
  X509_free(sk_X509_pop(p->d.sign->cert));
  EXPECT_EQ(XRC_NO_SIGNER_CERT, verify(nullptr, two, nullptr, 0));
  zmxCryptFreeHandle(two);

  must_run("openssl smime -encrypt -aes128 -binary -outform DER -in " + t.file("m.txt") + " -out " +
           t.file("e.p7") + " " + chain_file("good.pem"));
  // Enveloped data is also PKCS#7 and decodes as such, but it has no signers to verify.
  XHandle *env = decode(kvtest::read_file(t.file("e.p7")));
  EXPECT_EQ(XRC_GENERAL, verify(nullptr, env, nullptr, 0));
  XHandle *cert = chain_object(XH_CERT, "good.pem");
  EXPECT_EQ(XRC_WRONG_TYPE, verify(nullptr, cert, nullptr, 0));
  // With a null store this message gave XRC_GENERAL. XRC_WRONG_TYPE here shows that the store's
  // type is checked before the kind of message.
  EXPECT_EQ(XRC_WRONG_TYPE, verify(cert, env, nullptr, 0));
  EXPECT_EQ(XRC_BAD_ARG, verify(nullptr, nullptr, nullptr, 0));
  zmxCryptFreeHandle(cert);
  zmxCryptFreeHandle(env);
}

TEST_F(Verify, TextFormWithTheKeyUsageGate) {
  XHandle *p7 = sign("smime", "-nodetach");
  // A blob with null data lets the engine allocate the output, which zmxCryptFreeBlob releases.
  // b64 below points into it, so it is freed only after the last call that reads b64.
  XBlob text = {0, nullptr};
  ASSERT_EQ(XRC_OK, zmxCryptEncodeObject(p7, XH_PKCS7, &text, XFMT_TEXT_OUT, nullptr));
  const char *b64 = reinterpret_cast<char *>(text.data);
  const auto *c = reinterpret_cast<const uint8_t *>(kText.data());
  auto n = static_cast<uint32_t>(kText.size());
  char *si = nullptr, *cert = nullptr;
  // digitalSignature (0x80) is there, keyCertSign (0x04) is not.
  EXPECT_EQ(XRC_KEY_USAGE,
            zmxCryptPKCS7VerifyText(root, b64, c, n, nullptr, 0, 0x04, 0, &si, &cert));
  EXPECT_EQ(nullptr, si);
  ASSERT_EQ(XRC_OK, zmxCryptPKCS7VerifyText(root, b64, c, n, nullptr, 0, 0x80, 0, &si, &cert));
  // base64 -w0 prints one unbroken line, while the engine's text may have line breaks. CR and LF
  // are removed from it before the two are compared.
  std::string leafDer = must_run("openssl x509 -in " + chain_file("good.pem") + " -outform DER | base64 -w0");
  std::string got(cert);
  got.erase(std::remove(got.begin(), got.end(), '\n'), got.end());
  got.erase(std::remove(got.begin(), got.end(), '\r'), got.end());
  EXPECT_EQ(leafDer, got);
  EXPECT_NE(nullptr, si);
  zmxCryptFree(si);
  zmxCryptFree(cert);
  // Null content and null outputs are refused here, although zmxCryptPKCS7Verify takes the same
  // nulls for an attached message.
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptPKCS7VerifyText(root, b64, nullptr, 0, nullptr, 0, 0, 0, nullptr, nullptr));
  zmxCryptFreeBlob(&text);
  zmxCryptFreeHandle(p7);
}
