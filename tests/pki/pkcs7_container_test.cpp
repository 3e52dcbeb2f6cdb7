// PKCS#7 containers: built here and read back by `openssl pkcs7`, and
// signed and enveloped data made by `openssl smime` taken apart.
#include <gtest/gtest.h>

#include "pki/pkcs7.h"
#include "store_fixture.h"

using namespace storetest;
using kvtest::must_run;

namespace {

// Builds PKCS#7 containers through the library and takes apart ones made by openssl, so that both
// directions are checked against another implementation. Containers built here are encoded to DER
// and listed by openssl pkcs7; those from openssl smime are decoded by this helper and queried for
// signers, certificates and content. The tests also pin down how an absent list, a bad index and a
// wrong kind of container differ in their codes and counts.
XHandle *pkcs7_from(const std::string &der_path) {
  kvtest::bytes d = kvtest::read_file(der_path);
  XHandle *h = nullptr;
  EXPECT_EQ(XRC_OK, zmxCryptDecodeObject(&h, XH_PKCS7, d.data(), static_cast<uint32_t>(d.size()), 0,
                                         nullptr));
  return h;
}

std::string subject_of(XHandle *cert) {
  char buf[256];
  // The one-line form puts a slash before each part, as in /CN=Leaf good, and a name too long for
  // the buffer is cut to fit.
  X509_NAME_oneline(X509_get_subject_name(static_cast<X509 *>(cert->object)), buf, sizeof(buf));
  return buf;
}

int32_t count_of(xrc (*fn)(XHandle *, int32_t *), XHandle *p, xrc want = XRC_OK) {
  // 99 is no real count here, so a getter that leaves its output unwritten is noticed. The value
  // is returned after an expected failure too, so callers can check it.
  int32_t n = 99;
  EXPECT_EQ(want, fn(p, &n));
  return n;
}

}  // namespace

TEST(PKCS7Container, BuiltContainersListTheirCertificatesForOpenssl) {
  kvtest::TempDir t;
  XHandle *p = nullptr;
  ASSERT_EQ(XRC_OK, zmxCryptPKCS7Create(&p));
  // A new container has no certificate list at all, reported as -1, while its signer list exists
  // and is empty, reported as 0.
  EXPECT_EQ(-1, count_of(zmxCryptPKCS7GetCertCount, p));
  EXPECT_EQ(0, count_of(zmxCryptPKCS7GetSignerInfoCount, p));
  XBlob content = {0, nullptr};
  EXPECT_EQ(XRC_OK, zmxCryptPKCS7GetContent(p, &content));
  EXPECT_EQ(0u, content.length);
  XHandle *none = nullptr;
  EXPECT_EQ(XRC_NO_SIGNER_INFO, zmxCryptPKCS7GetSignerInfo(p, 0, &none));
  EXPECT_EQ(XRC_BAD_PKCS7, zmxCryptPKCS7GetUserCertificate(p, &none));
  EXPECT_EQ(XRC_BAD_PKCS7, zmxCryptPKCS7GetCertChain(p, &none));

  // The leaf stands in the middle, so the user certificate has to be recognised by what it is, not
  // by being first or last.
  const char *order[] = {"root.pem", "good.pem", "inter.pem"};
  for (const char *name : order) {
    XHandle *c = chain_object(XH_CERT, name);
    EXPECT_EQ(XRC_OK, zmxCryptPKCS7AddCertificate(p, c));
    zmxCryptFreeHandle(c);  // the container holds its own reference
  }
  EXPECT_EQ(3, count_of(zmxCryptPKCS7GetCertCount, p));
  // With three certificates the valid indexes are 0 to 2, so these two lie just outside.
  for (int32_t bad : {-1, 3}) EXPECT_EQ(XRC_BAD_ARG, zmxCryptPKCS7GetCert(p, bad, &none));
  XHandle *user = nullptr;
  ASSERT_EQ(XRC_OK, zmxCryptPKCS7GetUserCertificate(p, &user));
  EXPECT_EQ("/CN=Leaf good", subject_of(user));

  XHandle *chain = nullptr;
  ASSERT_EQ(XRC_OK, zmxCryptPKCS7GetCertChain(p, &chain));
  zmxCryptFreeHandle(p);  // the copy and the user certificate outlive it
  EXPECT_EQ("/CN=Leaf good", subject_of(user));
  XBlob der = {0, nullptr};
  ASSERT_EQ(XRC_OK, zmxCryptEncodeObject(chain, XH_PKCS7, &der, 0, nullptr));
  kvtest::write_file(t.file("c.p7"), kvtest::bytes(der.data, der.data + der.length));
  zmxCryptFreeBlob(&der);
  std::string listed =
      must_run("openssl pkcs7 -inform DER -in " + t.file("c.p7") + " -print_certs | grep subject=");
  // The copied chain keeps the order in which certificates were added; it is not sorted from leaf
  // to root.
  EXPECT_EQ("subject=CN = Chain Root\nsubject=CN = Leaf good\nsubject=CN = Chain Intermediate\n",
            listed);
  EXPECT_EQ(3, count_of(zmxCryptPKCS7GetCertCount, chain));
  zmxCryptFreeHandle(chain);
  zmxCryptFreeHandle(user);
}

TEST(PKCS7Container, SignedDataFromOpensslSmime) {
  kvtest::TempDir t;
  kvtest::write_file(t.file("m.txt"), std::string("signed content\n"));
  // -nodetach embeds the content and -binary keeps its line ending as it is, so 15 bytes come
  // back. The signer's certificate and the -certfile one make the count of two.
  must_run("openssl smime -sign -binary -nodetach -outform DER -in " + t.file("m.txt") +
           " -signer " + chain_file("good.pem") + " -inkey " + chain_file("good.key") +
           " -certfile " + chain_file("inter.pem") + " -out " + t.file("a.p7"));
  must_run("openssl smime -sign -binary -outform DER -in " + t.file("m.txt") + " -signer " +
           chain_file("good.pem") + " -inkey " + chain_file("good.key") + " -out " +
           t.file("d.p7"));
  XHandle *attached = pkcs7_from(t.file("a.p7"));
  EXPECT_EQ(1, count_of(zmxCryptPKCS7GetSignerInfoCount, attached));
  EXPECT_EQ(2, count_of(zmxCryptPKCS7GetCertCount, attached));
  XHandle *si = nullptr, *signer = nullptr, *none = nullptr;
  ASSERT_EQ(XRC_OK, zmxCryptPKCS7GetSignerInfo(attached, 0, &si));
  EXPECT_EQ(XH_SIGNER_INFO, si->type);
  EXPECT_EQ(XRC_NO_SIGNER_INFO, zmxCryptPKCS7GetSignerInfo(attached, 1, &none));
  ASSERT_EQ(XRC_OK, zmxCryptPKCS7GetSignerCertificate(attached, 0, &signer));
  EXPECT_EQ("/CN=Leaf good", subject_of(signer));
  EXPECT_EQ(XRC_BAD_PKCS7, zmxCryptPKCS7GetSignerCertificate(attached, 1, &none));
  uint8_t small[4];
  // A non-null data pointer offers the caller's own buffer. It is too small, so the call fails but
  // reports the length needed: 14 characters and a newline, 15.
  XBlob out = {sizeof(small), small};
  EXPECT_EQ(XRC_BUFFER_TOO_SMALL, zmxCryptPKCS7GetContent(attached, &out));
  EXPECT_EQ(15u, out.length);
  // Reset so that the library allocates the result; otherwise out would still point at the stack
  // buffer, which must not be passed to zmxCryptFreeBlob.
  out = {0, nullptr};
  ASSERT_EQ(XRC_OK, zmxCryptPKCS7GetContent(attached, &out));
  EXPECT_EQ("signed content\n", std::string(reinterpret_cast<char *>(out.data), out.length));
  zmxCryptFreeBlob(&out);

  XHandle *detached = pkcs7_from(t.file("d.p7"));
  out = {0, nullptr};
  // Detached content is not an error: the call succeeds with length 0 and null data, so there is
  // nothing to free.
  EXPECT_EQ(XRC_OK, zmxCryptPKCS7GetContent(detached, &out));
  EXPECT_EQ(0u, out.length);
  EXPECT_EQ(nullptr, out.data);
  for (XHandle *h : {attached, si, signer, detached}) zmxCryptFreeHandle(h);
}

TEST(PKCS7Container, EnvelopedDataHasNoSignersOrCertificates) {
  kvtest::TempDir t;
  kvtest::write_file(t.file("m.txt"), std::string("secret"));
  must_run("openssl smime -encrypt -aes128 -binary -outform DER -in " + t.file("m.txt") +
           " -out " + t.file("e.p7") + " " + chain_file("good.pem"));
  XHandle *env = pkcs7_from(t.file("e.p7"));
  // Enveloped data has no signer list, which is a successful -1, whereas asking for its
  // certificates fails and sets the count to 0.
  EXPECT_EQ(-1, count_of(zmxCryptPKCS7GetSignerInfoCount, env));
  EXPECT_EQ(0, count_of(zmxCryptPKCS7GetCertCount, env, XRC_BAD_PKCS7));
  XHandle *none = nullptr;
  EXPECT_EQ(XRC_NO_SIGNER_INFO, zmxCryptPKCS7GetSignerInfo(env, 0, &none));
  XBlob out = {0, nullptr};
  EXPECT_EQ(XRC_BAD_PKCS7, zmxCryptPKCS7GetContent(env, &out));
  XHandle *cert = chain_object(XH_CERT, "good.pem");
  EXPECT_EQ(XRC_BAD_PKCS7, zmxCryptPKCS7AddCertificate(env, cert));
  // Both handles are checked for type: first a certificate stands in the container's place, then a
  // container in the certificate's.
  EXPECT_EQ(XRC_WRONG_TYPE, zmxCryptPKCS7AddCertificate(cert, cert));
  EXPECT_EQ(XRC_WRONG_TYPE, zmxCryptPKCS7AddCertificate(env, env));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptPKCS7GetCertCount(nullptr, nullptr));
  zmxCryptFreeHandle(cert);
  zmxCryptFreeHandle(env);
}
