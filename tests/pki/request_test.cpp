// Certificate requests and the key-pair check, against openssl.
#include "cert_testkit.h"

#include <gtest/gtest.h>

#include "pki/certs.h"

using kvkeys::Handle;
using kvkeys::KeyPair;
using kvtest::bytes;
using kvtest::must_run;

namespace {

// The two RSA keys are made once for the whole suite because generating them is slow. Every test
// shares them, so a test must not change or free a or b; what it builds itself goes into Handle
// objects.
struct Requests : ::testing::Test {
  static kvtest::TempDir *dir;
  static KeyPair *a, *b;
  static void SetUpTestSuite() {
    dir = new kvtest::TempDir;
    a = new KeyPair(*dir, "a", 2048);
    b = new KeyPair(*dir, "b", 2048);
  }
  static void TearDownTestSuite() {
    // The directory goes last, after the key pairs whose files were made in it.
    delete a;
    delete b;
    delete dir;
  }
  std::string f(const std::string &n) { return dir->file(n); }
  // `openssl req -text -verify` of the request, or of -noverify when unsigned.
  std::string openssl_req(XHandle *h, bool verify) {
    // r.der is overwritten by each call. The command joins stderr to stdout, so the verify message
    // is found in the returned text whichever stream openssl prints it on.
    kvtest::write_file(f("r.der"), kvcert::der_of(static_cast<X509_REQ *>(h->object), i2d_X509_REQ));
    return must_run("openssl req -inform DER -in " + f("r.der") + " -noout -text " +
                    (verify ? "-verify" : "") + " 2>&1");
  }
  bool same_public(XHandle *req, const KeyPair &k) {
    // The key is borrowed from the request and must not be freed. EVP_PKEY_eq returns 1 for equal
    // keys and zero or a negative number otherwise, so it is compared with 1 and not used as a
    // truth value.
    EVP_PKEY *p = X509_REQ_get0_pubkey(static_cast<X509_REQ *>(req->object));
    return p && EVP_PKEY_eq(p, k.pkey()) == 1;
  }
};
// Static members need a definition outside the class. They stay null until SetUpTestSuite runs.
kvtest::TempDir *Requests::dir = nullptr;
KeyPair *Requests::a = nullptr;
KeyPair *Requests::b = nullptr;

TEST_F(Requests, GeneratedSignedRequestVerifiesWithOpenssl) {
  // hash is the engine's index, not an OpenSSL NID: 0 has to give SHA-1 and 4 SHA-256, as openssl
  // names them in the request.
  struct Case {
    uint32_t hash;
    const char *alg;
  } cases[] = {{0, "sha1WithRSAEncryption"}, {4, "sha256WithRSAEncryption"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.alg);
    XHandle *out = nullptr;
    ASSERT_EQ(XRC_OK, zmxCryptGenerateCertRequest(a->priv, nullptr, "C=TW\nCN=Req\nE=r@x.tw", 0,
                                                  c.hash, &out));
    Handle h(out);
    std::string text = openssl_req(h, true);
    EXPECT_NE(std::string::npos, text.find("verify OK")) << text;
    EXPECT_NE(std::string::npos, text.find("Signature Algorithm: " + std::string(c.alg))) << text;
    // The spaces around "=" are the openssl tool's way of printing a name, so this text depends on
    // the tool as well as on the engine.
    EXPECT_NE(std::string::npos, text.find("Subject: C = TW, CN = Req, emailAddress = r@x.tw"))
        << text;
    // The encoded version number is 0, which stands for version 1.
    EXPECT_NE(std::string::npos, text.find("Version: 1 (0x0)")) << text;
    EXPECT_TRUE(same_public(h, *a));
    char *subject = nullptr;
    ASSERT_EQ(XRC_OK, zmxCryptCertReqGetSubject(h, 3, &subject));
    EXPECT_EQ("C=TW\r\nCN=Req\r\nEmail=r@x.tw", kvcert::take_text(subject));
  }
}

// A token-style key signs through its own RSA method; the public key comes
// from its modulus and exponent.
TEST_F(Requests, TokenKeySignsTheRequest) {
  kvkeys::TokenKey token(a->pkey());
  XHandle *out = nullptr;
  ASSERT_EQ(XRC_OK, zmxCryptGenerateCertRequest(token.priv, nullptr, "CN=Token", 0, 4, &out));
  Handle h(out);
  // A count above zero proves that the signature went through the token's own method. The token
  // wraps a's key, so the request must still carry a's public key.
  EXPECT_GT(kvkeys::TokenKey::calls().load(), 0);
  EXPECT_TRUE(same_public(h, *a));
  std::string text = openssl_req(h, true);
  EXPECT_NE(std::string::npos, text.find("verify OK")) << text;
}

TEST_F(Requests, UnsignedRequestsCarryTheGivenKey) {
  XHandle *out = nullptr;
  ASSERT_EQ(XRC_OK, zmxCryptGenerateCertRequest(a->priv, nullptr, "CN=U", XREQ_UNSIGNED, 0, &out));
  Handle u1(out);
  EXPECT_TRUE(same_public(u1, *a));
  const ASN1_BIT_STRING *sig = nullptr;
  X509_REQ_get0_signature(static_cast<X509_REQ *>(u1->object), &sig, nullptr);
  // The signature field is there but has no bytes, so an unsigned request can still be encoded.
  EXPECT_EQ(0, ASN1_STRING_length(sig));
  // out can be used again because u1 already holds the first handle. Here the key comes from a
  // public handle alone, and a null subject is accepted.
  ASSERT_EQ(XRC_OK, zmxCryptGenerateCertRequest(nullptr, b->pubh, nullptr, XREQ_UNSIGNED, 0, &out));
  Handle u2(out);
  EXPECT_TRUE(same_public(u2, *b));
  // A public key given with the private key is used as it is.
  ASSERT_EQ(XRC_OK, zmxCryptGenerateCertRequest(a->priv, b->pubh, "", XREQ_UNSIGNED, 0, &out));
  Handle u3(out);
  EXPECT_TRUE(same_public(u3, *b));
  char *subject = nullptr;
  // The getter reports an empty name as XRC_GENERAL; it does not return an empty string.
  EXPECT_EQ(XRC_GENERAL, zmxCryptCertReqGetSubject(u3, 0, &subject));  // empty name
}

TEST_F(Requests, GenerateChecksItsArguments) {
  // The type is right but there is no key object behind it, so a check of the type alone would let
  // it through. It lives on the stack and must not be freed as a handle.
  XHandle empty = {XH_PRIVATE_KEY, nullptr, nullptr, nullptr};
  XHandle *out = nullptr;
  // Each row breaks one rule. A signed request needs a private key in the first place, an unsigned
  // one needs at least one key, and each key must be of the kind its place calls for. The subject
  // "CN" has no "=" and so can't be parsed.
  struct Case {
    const char *name;
    XHandle *priv, *pub;
    const char *subject;
    uint32_t flags;
    xrc want;
  } cases[] = {
      {"signed without key", nullptr, b->pubh, "CN=a", 0, XRC_BAD_ARG},
      {"signed with public key", b->pubh, nullptr, "CN=a", 0, XRC_WRONG_TYPE},
      {"key without object", &empty, nullptr, "CN=a", 0, XRC_BAD_ARG},
      {"unsigned without keys", nullptr, nullptr, "CN=a", 1, XRC_BAD_ARG},
      {"unsigned, private as public", nullptr, a->priv, "CN=a", 1, XRC_WRONG_TYPE},
      {"unsigned, public as private", b->pubh, nullptr, "CN=a", 1, XRC_WRONG_TYPE},
      {"bad subject", a->priv, nullptr, "CN", 0, XRC_BAD_ENCODING},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, zmxCryptGenerateCertRequest(c.priv, c.pub, c.subject, c.flags, 0, &out));
    // out is shared by all rows, so a handle left behind by one failure would be noticed at once.
    EXPECT_EQ(nullptr, out);
  }
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptGenerateCertRequest(a->priv, nullptr, "CN=a", 0, 0, nullptr));
  // An invalid hash index fails the signing; nothing is returned.
  EXPECT_EQ(XRC_SIGN_FAILED, zmxCryptGenerateCertRequest(a->priv, nullptr, "CN=a", 0, 9, &out));
  EXPECT_EQ(nullptr, out);
}

TEST_F(Requests, BuiltFieldByFieldAndSigned) {
  XHandle *out = nullptr;
  // The signature covers the subject and the public key, so both are set before zmxCryptSignObject
  // is called.
  ASSERT_EQ(XRC_OK, zmxCryptCertReqCreate(&out));
  Handle h(out);
  ASSERT_EQ(XRC_OK, zmxCryptCertReqSetSubject(h, "O=Kestrova\nCN=Field"));
  // A refused subject must leave the earlier one in place: openssl still prints "O = Kestrova, CN
  // = Field" further down. In the same way the refused private key below leaves b's public key
  // set.
  EXPECT_EQ(XRC_BAD_ENCODING, zmxCryptCertReqSetSubject(h, "O"));
  ASSERT_EQ(XRC_OK, zmxCryptCertReqSetPublicKey(h, b->pubh));
  EXPECT_EQ(XRC_WRONG_TYPE, zmxCryptCertReqSetPublicKey(h, b->priv));
  ASSERT_EQ(XRC_OK, zmxCryptSignObject(h, b->priv, 5));
  EXPECT_EQ(XRC_OK, zmxCryptVerifyObject(h, b->pubh));
  EXPECT_EQ(XRC_VERIFY_FAILED, zmxCryptVerifyObject(h, a->pubh));
  std::string text = openssl_req(h, true);
  EXPECT_NE(std::string::npos, text.find("verify OK")) << text;
  EXPECT_NE(std::string::npos, text.find("Subject: O = Kestrova, CN = Field")) << text;
  ASSERT_EQ(XRC_OK, zmxCryptCertReqGetPublicKey(h, &out));
  Handle pub(out);
  EXPECT_EQ(XH_PUBLIC_KEY, pub->type);
  // The key read back comes in a handle of its own, and it must pair with the private key that
  // signed the request.
  EXPECT_EQ(XRC_OK, zmxCryptCheckKeyPair(pub, b->priv));
  // Null is a valid subject and empties the name, so the getter then answers as it does for a
  // request made without one.
  ASSERT_EQ(XRC_OK, zmxCryptCertReqSetSubject(h, nullptr));
  char *subject = nullptr;
  EXPECT_EQ(XRC_GENERAL, zmxCryptCertReqGetSubject(h, 0, &subject));
  EXPECT_EQ(XRC_WRONG_TYPE, zmxCryptCertReqGetPublicKey(b->pubh, &out));
}

TEST_F(Requests, DecodedRequestReencodesAfterChange) {
  must_run("openssl req -new -key " + a->pem + " -subj '/CN=Before' -outform DER -out " + f("o.csr"));
  bytes der = kvtest::read_file(f("o.csr"));
  XHandle *out = nullptr;
  ASSERT_EQ(XRC_OK, zmxCryptDecodeObject(&out, XH_REQUEST, der.data(),
                                         static_cast<uint32_t>(der.size()), 0, nullptr));
  Handle h(out);
  // OpenSSL keeps the DER that a request was decoded from. If that copy were written out again
  // after these changes, openssl would still show CN=Before and the old key.
  ASSERT_EQ(XRC_OK, zmxCryptCertReqSetSubject(h, "CN=After"));
  ASSERT_EQ(XRC_OK, zmxCryptCertReqSetPublicKey(h, b->pubh));
  // The key was replaced by b's, so b has to sign: a request is verified with the public key it
  // carries.
  ASSERT_EQ(XRC_OK, zmxCryptSignObject(h, b->priv, 4));
  std::string text = openssl_req(h, true);
  EXPECT_NE(std::string::npos, text.find("verify OK")) << text;
  // The line end in the pattern makes sure that nothing follows the new name.
  EXPECT_NE(std::string::npos, text.find("Subject: CN = After\n")) << text;
  EXPECT_TRUE(same_public(h, *b));
}

TEST_F(Requests, KeyPairCheck) {
  kvcert::openssl_cert(*dir, "own", "CN=Own");
  Handle own(kvcert::cert_handle(kvtest::read_file(f("own.der"))));
  XHandle *out = nullptr;
  ASSERT_EQ(XRC_OK, zmxCryptCertGetPublicKey(own, &out));
  Handle own_pub(out);
  EVP_PKEY *own_key = kvkeys::read_private_pem(f("own.pem"));
  Handle own_priv(kvkeys::wrap_private(own_key));
  kvkeys::TokenKey token(a->pkey());

  must_run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + f("ec.pem"));
  must_run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + f("ec2.pem"));
  Handle ec(kvkeys::wrap_private(kvkeys::read_private_pem(f("ec.pem"))));
  Handle ec2(kvkeys::wrap_private(kvkeys::read_private_pem(f("ec2.pem"))));
  // The object is a real key and just the type says store, so the refusal must come from the type.
  // This handle is a plain struct on the stack and frees nothing.
  XHandle store = {XH_STORE, own_key, nullptr, nullptr};
  // Two public halves of one key count as a match, so no private part is required. An RSA key
  // against another RSA key or an EC key is a mismatch, but two different EC keys give
  // XRC_GENERAL: callers can't expect XRC_KEY_MISMATCH for every unequal pair.
  struct Case {
    const char *name;
    XHandle *x, *y;
    xrc want;
  } cases[] = {
      {"own certificate's key", own_priv, own_pub, XRC_OK},
      {"either order, public and public", own_pub, own_pub, XRC_OK},
      {"token key and its public key", token.priv, a->pubh, XRC_OK},
      {"another RSA key", own_priv, a->pubh, XRC_KEY_MISMATCH},
      {"RSA and EC", own_priv, ec, XRC_KEY_MISMATCH},
      {"two EC keys", ec, ec2, XRC_GENERAL},
      {"null", own_priv, nullptr, XRC_BAD_ARG},
      {"not a key", &store, own_priv, XRC_WRONG_TYPE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, zmxCryptCheckKeyPair(c.x, c.y));
  }
}

}  // namespace
