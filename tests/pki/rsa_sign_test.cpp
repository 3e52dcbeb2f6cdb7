// Raw signing and verifying, against `openssl dgst -sign` and
// `openssl pkeyutl -sign`, with software and token-style keys.
#define OPENSSL_SUPPRESS_DEPRECATED  // the test token key is an RSA_METHOD
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "keys_testkit.h"
#include "pki/digest.h"

using namespace kvkeys;
using kvtest::must_run;
using kvtest::read_file;
using kvtest::write_file;

namespace {

struct Signing : ::testing::Test {
  kvtest::TempDir dir;
  KeyPair kp{dir, "a", 2048};
  bytes msg = kvtest::bytes_of("The quick brown fox jumps over the lazy dog");
  std::string f(const char *n) { return dir.file(n); }
  void SetUp() override { write_file(f("msg"), msg); }

  bytes sign(XHandle *key, const bytes &data, uint32_t flags, xrc want = XRC_OK) {
    XBlob out = {0, nullptr};
    EXPECT_EQ(want,
              zmxCryptPureSign(key, data.data(), static_cast<uint32_t>(data.size()), flags, &out));
    bytes v(out.data, out.data + out.length);
    zmxCryptFreeBlob(&out);
    return v;
  }
  xrc verify(XHandle *key, const bytes &sig, const bytes &data, uint32_t flags) {
    return zmxCryptPureVerify(key, sig.data(), static_cast<uint32_t>(sig.size()), data.data(),
                              static_cast<uint32_t>(data.size()), flags);
  }
};

struct IndexCase {
  uint32_t hash;
  const char *openssl;
};
const IndexCase kIndexes[] = {{0, "sha1"},   {1, "md5"},    {2, "sha1"},  {3, "sha224"},
                              {4, "sha256"}, {5, "sha384"}, {6, "sha512"}};

bytes digest_of(uint32_t hash, const bytes &m) {
  uint8_t md[kDigestBufferSize];
  uint32_t n = 0;
  EXPECT_EQ(XRC_OK, zmx_digest_once(hash, m.data(), static_cast<uint32_t>(m.size()), md, &n));
  return bytes(md, md + n);
}

}  // namespace

TEST_F(Signing, MatchesOpensslDgstSignForEveryIndex) {
  for (const auto &c : kIndexes) {
    SCOPED_TRACE(c.openssl);
    must_run(std::string("openssl dgst -") + c.openssl + " -sign " + kp.pem + " -out " + f("sig") +
             " " + f("msg"));
    bytes want = read_file(f("sig"));
    bytes sig = sign(kp.priv, msg, c.hash | 0x10000);
    EXPECT_EQ(hex(want), hex(sig));
    // The same signature from the precomputed digest.
    EXPECT_EQ(hex(want), hex(sign(kp.priv, digest_of(c.hash, msg), c.hash)));
    EXPECT_EQ(XRC_OK, verify(kp.pubh, sig, msg, c.hash | 0x10000));
    EXPECT_EQ(XRC_OK, verify(kp.pubh, sig, digest_of(c.hash, msg), c.hash));
    EXPECT_EQ(XRC_VERIFY_FAILED, verify(kp.pubh, sig, kvtest::bytes_of("other"), c.hash | 0x10000));
  }
}

TEST_F(Signing, WithoutDigestInfoMatchesPkeyutlOverTheDigest) {
  bytes d = digest_of(4, msg);
  write_file(f("d"), d);
  must_run("openssl pkeyutl -sign -inkey " + kp.pem + " -in " + f("d") + " -out " + f("sig"));
  bytes sig = sign(kp.priv, msg, 4 | 0x10000 | 0x20000);
  EXPECT_EQ(hex(read_file(f("sig"))), hex(sig));
  EXPECT_EQ(hex(sig), hex(sign(kp.priv, d, 4 | 0x20000)));
  EXPECT_EQ(XRC_OK, verify(kp.pubh, sig, msg, 4 | 0x10000 | 0x20000));
  // With a DigestInfo expected, the bare digest does not verify.
  EXPECT_EQ(XRC_VERIFY_FAILED, verify(kp.pubh, sig, msg, 4 | 0x10000));
}

TEST_F(Signing, ArgumentErrors) {
  bytes d20(20, 1), d32(32, 1);
  bytes sig = sign(kp.priv, msg, 4 | 0x10000);
  XBlob out = {0, nullptr};
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptPureSign(nullptr, msg.data(), 1, 0x10000, &out));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptPureSign(kp.priv, msg.data(), 1, 0x10000, nullptr));
  EXPECT_EQ(XRC_WRONG_TYPE, zmxCryptPureSign(kp.pubh, msg.data(), 1, 0x10000, &out));
  EXPECT_EQ(XRC_WRONG_TYPE, verify(kp.priv, sig, msg, 4 | 0x10000));
  for (uint32_t bad = 7; bad < 16; bad++) {
    SCOPED_TRACE(bad);
    sign(kp.priv, msg, bad | 0x10000, XRC_BAD_ARG);
    EXPECT_EQ(XRC_BAD_ARG, verify(kp.pubh, sig, msg, bad | 0x10000));
  }
  // Without 0x10000 the data must be a digest of the indexed size.
  sign(kp.priv, d20, 4, XRC_BAD_ARG);
  sign(kp.priv, d20, 4 | 0x20000, XRC_BAD_ARG);
  sign(kp.priv, d32, 4);
  EXPECT_EQ(XRC_BAD_ARG, verify(kp.pubh, sig, d20, 4));
  EXPECT_EQ(nullptr, out.data);
}

TEST_F(Signing, SignatureLengthAndWrongKeys) {
  bytes sig = sign(kp.priv, msg, 4 | 0x10000);
  bytes longer = sig;
  longer.insert(longer.begin(), 0);
  EXPECT_EQ(XRC_BAD_ARG, verify(kp.pubh, longer, msg, 4 | 0x10000));
  // One byte short is the same number only when that byte was zero.
  bytes shorter(sig.begin() + 1, sig.end());
  EXPECT_EQ(sig[0] == 0, verify(kp.pubh, shorter, msg, 4 | 0x10000) == XRC_OK);
  bytes much_shorter(sig.begin() + 2, sig.end());
  EXPECT_EQ(XRC_BAD_ARG, verify(kp.pubh, much_shorter, msg, 4 | 0x10000));
  // The signature first, then the data: swapped, they fail.
  EXPECT_EQ(XRC_BAD_ARG, verify(kp.pubh, msg, sig, 4 | 0x10000));

  KeyPair other(dir, "b", 2048);
  xrc rc = verify(other.pubh, sig, msg, 4 | 0x10000);
  EXPECT_TRUE(rc == XRC_RECOVER_FAILED || rc == XRC_VERIFY_FAILED) << rc;
  // Padding that fails to check (not a type-1 block at all).
  bytes junk(256, 0x5a);
  junk[0] = 0;
  EXPECT_EQ(XRC_RECOVER_FAILED, verify(kp.pubh, junk, msg, 4 | 0x10000));
}

// A signature whose first byte is zero verifies with that byte dropped.
TEST_F(Signing, LeadingZeroMayBeDropped) {
  KeyPair small(dir, "s", 512);
  for (int i = 0; i < 5000; i++) {
    bytes m = kvtest::bytes_of("message " + std::to_string(i));
    bytes sig = sign(small.priv, m, 4 | 0x10000);
    if (sig[0] != 0) continue;
    bytes dropped(sig.begin() + 1, sig.end());
    EXPECT_EQ(XRC_OK, verify(small.pubh, dropped, m, 4 | 0x10000));
    EXPECT_EQ(XRC_OK, verify(small.pubh, sig, m, 4 | 0x10000));
    return;
  }
  FAIL() << "no signature with a leading zero byte";
}

// SHA-512's DigestInfo (83 bytes) does not fit a 512-bit key (64 + 1).
TEST_F(Signing, DigestInfoLongerThanTheKey) {
  KeyPair small(dir, "s", 512);
  sign(small.priv, msg, 6 | 0x10000, XRC_BAD_ARG);
  bytes sig(64, 1);
  EXPECT_EQ(XRC_BAD_ARG, verify(small.pubh, sig, msg, 6 | 0x10000));
  // A bare SHA-512 digest fits the buffer but not the padding (64 - 11).
  sign(small.priv, msg, 6 | 0x10000 | 0x20000, XRC_ENCRYPT_FAILED);
}

// A key whose private operations run elsewhere signs through the same path
// and gives the same bytes; every signature is one call of its method.
TEST_F(Signing, TokenKeySignsThroughItsMethod) {
  TokenKey token(kp.pkey());
  for (const auto &c : kIndexes) {
    SCOPED_TRACE(c.openssl);
    int before = TokenKey::calls();
    EXPECT_EQ(hex(sign(kp.priv, msg, c.hash | 0x10000)),
              hex(sign(token.priv, msg, c.hash | 0x10000)));
    EXPECT_EQ(before + 1, TokenKey::calls());
  }
  bytes ct;
  {
    XBlob out = {0, nullptr};
    ASSERT_EQ(XRC_OK, zmCryptPublicEncrypt(kp.pubh, msg.data(), 10, 0, &out));
    ct.assign(out.data, out.data + out.length);
    zmxCryptFreeBlob(&out);
  }
  XBlob pt = {0, nullptr};
  int before = TokenKey::calls();
  ASSERT_EQ(XRC_OK, zmCryptPrivateDecrypt(token.priv, ct.data(), 256, 0, &pt));
  EXPECT_EQ(before + 1, TokenKey::calls());
  EXPECT_EQ(hex(bytes(msg.begin(), msg.begin() + 10)), hex(pt));
  zmxCryptFreeBlob(&pt);
}

// One key shared by several threads: every signature is the expected one.
TEST_F(Signing, OneKeyManyThreads) {
  bytes want = sign(kp.priv, msg, 4 | 0x10000);
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&] {
      for (int i = 0; i < 25; i++) {
        XBlob out = {0, nullptr};
        if (zmxCryptPureSign(kp.priv, msg.data(), static_cast<uint32_t>(msg.size()), 4 | 0x10000,
                             &out) != XRC_OK ||
            bytes(out.data, out.data + out.length) != want ||
            zmxCryptPureVerify(kp.pubh, out.data, out.length, msg.data(),
                               static_cast<uint32_t>(msg.size()), 4 | 0x10000) != XRC_OK)
          bad++;
        zmxCryptFreeBlob(&out);
      }
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(0, bad.load());
}
