// Digest handles and certificate digests, checked against `openssl dgst`.
#define OPENSSL_SUPPRESS_DEPRECATED  // the test token key is an RSA_METHOD
#include "pki/digest.h"

#include <gtest/gtest.h>

#include "keys_testkit.h"

using namespace kvkeys;
using kvtest::must_run;

namespace {

// The hex digest `openssl dgst` prints for a file.
std::string openssl_dgst(const char *name, const std::string &file) {
  // The -r form prints the digest, a space and then the file name, so cutting at the first space
  // leaves only the hex.
  std::string out = must_run(std::string("openssl dgst -") + name + " -r " + file);
  return out.substr(0, out.find(' '));
}

struct IndexCase {
  uint32_t hash;
  const char *openssl;
  uint32_t size;
};
// Indexes 0 and 2 both select SHA-1, so the table covers the repeated index as well as the
// distinct algorithms.
const IndexCase kIndexes[] = {{0, "sha1", 20},   {1, "md5", 16},    {2, "sha1", 20},
                              {3, "sha224", 28}, {4, "sha256", 32}, {5, "sha384", 48},
                              {6, "sha512", 64}};

}  // namespace

TEST(Digest, EveryIndexMatchesOpensslAcrossUpdates) {
  kvtest::TempDir dir;
  bytes msg(3000);
  // The bytes step by 7 modulo 256 (3, 10, 17, ...). Offset 0 holds 3 and offset 1000 holds 91, so
  // an update that reread the start of the message would change the digest.
  for (size_t i = 0; i < msg.size(); i++) msg[i] = static_cast<uint8_t>(i * 7 + 3);
  kvtest::write_file(dir.file("msg"), msg);
  for (const auto &c : kIndexes) {
    SCOPED_TRACE(c.openssl);
    XHandle *h = nullptr;
    ASSERT_EQ(XRC_OK,
              zmxCryptDigestInit(&h, c.hash | 0x30000));  // flags above the index are ignored
    // 1000 is not a multiple of a 64 or 128 byte block, so a partial block has to survive into the
    // next update.
    ASSERT_EQ(XRC_OK, zmxCryptDigestUpdate(h, msg.data(), 1000));
    // An update of length 0 must succeed and leave the running digest as it was.
    ASSERT_EQ(XRC_OK, zmxCryptDigestUpdate(h, msg.data() + 1000, 0));
    ASSERT_EQ(XRC_OK, zmxCryptDigestUpdate(h, msg.data() + 1000, 2000));
    XBlob out = {0, nullptr};
    // Because success releases h, no Handle wraps it in this test; an owner would release it a
    // second time.
    ASSERT_EQ(XRC_OK, zmxCryptDigestFinal(h, &out));  // releases h
    EXPECT_EQ(c.size, out.length);
    EXPECT_EQ(openssl_dgst(c.openssl, dir.file("msg")), hex(out));
    zmxCryptFreeBlob(&out);
  }
}

TEST(Digest, ArgumentErrors) {
  XHandle *h = nullptr;
  for (uint32_t bad = 7; bad < 16; bad++) EXPECT_EQ(XRC_BAD_ARG, zmxCryptDigestInit(&h, bad));
  EXPECT_EQ(nullptr, h);
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptDigestInit(nullptr, 4));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptDigestUpdate(nullptr, nullptr, 0));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptDigestFinal(nullptr, nullptr));

  ASSERT_EQ(XRC_OK, zmxCryptDigestInit(&h, 4));
  // The finals below fail and so do not release h, which is why it needs an owner here.
  Handle own(h);
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptDigestFinal(h, nullptr));
  // A null pointer is refused here because the length is 5, not 0.
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptDigestUpdate(h, nullptr, 5));

  // A key handle is not a digest.
  kvtest::TempDir dir;
  KeyPair kp(dir, "k", 1024);
  uint8_t b = 0;
  XBlob out = {0, nullptr};
  EXPECT_EQ(XRC_WRONG_TYPE, zmxCryptDigestUpdate(kp.priv, &b, 1));
  EXPECT_EQ(XRC_WRONG_TYPE, zmxCryptDigestFinal(kp.priv, &out));
  EXPECT_EQ(XRC_WRONG_TYPE, zmxCryptCertGetDigest(kp.priv, 4, &out));
  EXPECT_EQ(nullptr, out.data);
}

// A final that cannot deliver leaves a spent handle: it tells the size, and
// answers 5005 after that instead of handing out a digest it no longer has.
TEST(Digest, ShortBufferSpendsTheDigest) {
  XHandle *h = nullptr;
  ASSERT_EQ(XRC_OK, zmxCryptDigestInit(&h, 6));
  Handle own(h);
  ASSERT_EQ(XRC_OK, zmxCryptDigestUpdate(h, reinterpret_cast<const uint8_t *>("abc"), 3));
  uint8_t small[32];
  // SHA-512 needs 64 bytes and this blob offers 32, so the final fails after the digest has been
  // computed.
  XBlob out = {sizeof(small), small};
  EXPECT_EQ(XRC_BUFFER_TOO_SMALL, zmxCryptDigestFinal(h, &out));
  EXPECT_EQ(64u, out.length);
  uint8_t big[64];
  // This buffer is large enough, so the refusal can only come from the spent state of the handle.
  XBlob again = {sizeof(big), big};
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptDigestFinal(h, &again));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptDigestUpdate(h, big, 1));
  // own releases the spent handle.
}

TEST(Digest, CallerBufferTakesTheDigest) {
  XHandle *h = nullptr;
  ASSERT_EQ(XRC_OK, zmxCryptDigestInit(&h, 1));
  uint8_t buf[100];
  // On input the length is the capacity, 100; on success it becomes the digest size, 16. The
  // memory is on the stack, so the blob is not freed.
  XBlob out = {sizeof(buf), buf};
  ASSERT_EQ(XRC_OK, zmxCryptDigestFinal(h, &out));
  EXPECT_EQ(16u, out.length);
  EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", hex(out));  // MD5 of nothing
}

TEST(Digest, CertificateDigestIsOverItsDer) {
  kvtest::TempDir dir;
  must_run("openssl req -x509 -newkey rsa:1024 -nodes -keyout " + dir.file("k.pem") +
           " -subj /CN=digest -days 2 -outform DER -out " + dir.file("c.der") + " 2>&1");
  bytes der = kvtest::read_file(dir.file("c.der"));
  // d2i_X509 advances the pointer it is given, so it gets a copy and der keeps its start.
  const unsigned char *p = der.data();
  X509 *x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  ASSERT_NE(nullptr, x);
  XHandle *h = nullptr;
  ASSERT_EQ(XRC_OK, zmCryptNewHandle(&h, XH_CERT, x, zmCryptGetCertMethods(), nullptr));
  Handle cert(h);
  for (const auto &c : kIndexes) {
    SCOPED_TRACE(c.openssl);
    XBlob out = {0, nullptr};
    ASSERT_EQ(XRC_OK, zmxCryptCertGetDigest(cert, c.hash, &out));
    EXPECT_EQ(openssl_dgst(c.openssl, dir.file("c.der")), hex(out));
    zmxCryptFreeBlob(&out);
  }
  XBlob out = {0, nullptr};
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptCertGetDigest(cert, 7, &out));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptCertGetDigest(cert, 4, nullptr));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptCertGetDigest(nullptr, 4, &out));
}
