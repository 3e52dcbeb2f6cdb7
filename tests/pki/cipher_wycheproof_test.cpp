// Public AES-CBC-PKCS5 and PBKDF2 vectors (read at run time from
// KV_VECTORS_DIR).
#include <openssl/evp.h>

#include <map>

#include "cipher_testkit.h"
#include "pki/digest.h"
#include "rsa_wycheproof_json.h"

using namespace kvsym;

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define KV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_SANITIZED 1
#endif
#endif
// Under the sanitizers every iteration's allocations are traced with full
// stacks: the sanitized build derives a few vectors of each iteration count
// up to 4096, the plain build all of them.
#ifdef KV_SANITIZED
constexpr int kPerCount = 3;
constexpr uint32_t kMaxIterations = 4096;
#else
constexpr int kPerCount = 1 << 30;
constexpr uint32_t kMaxIterations = UINT32_MAX;
#endif

kvjson::Value load(const char *name) {
  std::string path = std::string(KV_VECTORS_DIR) + "/wycheproof/" + name;
  bytes text = kvtest::read_file(path);
  EXPECT_FALSE(text.empty()) << path;
  return kvjson::parse(kvtest::text_of(text));
}

std::string label(const kvjson::Value &t) {
  return "tcId " + std::to_string(static_cast<int>(t["tcId"].num)) + ": " + t["comment"].str;
}

bool has_flag(const kvjson::Value &t, const char *flag) {
  for (const auto &f : t["flags"].arr)
    if (f.str == flag) return true;
  return false;
}

// An AES-CBC key handle of the vector's size whose key bytes are the vector's.
XHandle *aes_key(const bytes &key) {
  uint32_t alg = key.size() == 16 ? 5 : key.size() == 24 ? 6 : 7;
  XHandle *h = make_key(alg, "", {}, 1, 0);
  if (!h) return nullptr;
  auto *k = static_cast<XSymKey *>(h->object);
  EXPECT_EQ(key.size(), k->keyLength);
  memcpy(k->key, key.data(), key.size());
  return h;
}

TEST(SymWycheproof, AesCbcPkcs5) {
  kvjson::Value file = load("aes_cbc_pkcs5_test.json");
  int valid = 0, refused = 0;
  for (const auto &g : file["testGroups"].arr) {
    for (const auto &t : g["tests"].arr) {
      SCOPED_TRACE(label(t));
      bytes key = unhex(t["key"].str), iv = unhex(t["iv"].str);
      bytes msg = unhex(t["msg"].str), ct = unhex(t["ct"].str), out;
      Handle k(aes_key(key));
      ASSERT_NE(nullptr, k.h);
      if (t["result"].str == "valid") {
        ASSERT_EQ(XRC_OK, run_message(k, true, msg, 13, &out, 0, iv.data()));
        EXPECT_EQ(t["ct"].str, hex(out));
        ASSERT_EQ(XRC_OK, run_message(k, false, ct, 13, &out, 0, iv.data()));
        EXPECT_EQ(t["msg"].str, hex(out));
        valid++;
      } else {
        // Wrong padding, or a ciphertext that is no whole number of blocks.
        EXPECT_EQ(XRC_DECRYPT_FAILED, run_message(k, false, ct, 16, &out, 0, iv.data()));
        refused++;
      }
    }
  }
  EXPECT_EQ(216, valid + refused);
}

void pbkdf2_file(const char *name, uint32_t hash, bool large) {
  kvjson::Value file = load(name);
  const EVP_MD *md = zmx_hash_md(hash);
  ASSERT_NE(nullptr, md);
  int checked = 0;
  std::map<uint32_t, int> seen;
  for (const auto &g : file["testGroups"].arr) {
    for (const auto &t : g["tests"].arr) {
      if (has_flag(t, "LargeIterationCount") != large) continue;
      auto it = static_cast<uint32_t>(t["iterationCount"].num);
      if (it > kMaxIterations || ++seen[it] > kPerCount) continue;
      SCOPED_TRACE(label(t));
      ASSERT_EQ("valid", t["result"].str);
      bytes pw = unhex(t["password"].str), salt = unhex(t["salt"].str);
      auto n = static_cast<size_t>(t["dkLen"].num);
      bytes dk(n);
      const char *p = reinterpret_cast<const char *>(pw.data());
      ASSERT_EQ(XRC_OK, zmx_pbkdf2(md, p, pw.size(), salt.data(), salt.size(), it, dk.data(), n));
      EXPECT_EQ(t["dk"].str, hex(dk));
      if (hash == 2 && !large) {
        // The key-and-IV core splits the same bytes.
        bytes key(n), iv(n);
        auto kl = static_cast<int32_t>(n / 2), il = static_cast<int32_t>(n - n / 2);
        ASSERT_EQ(XRC_OK, zmxCryptDeriveKeyPBKDF2(p, static_cast<uint32_t>(pw.size()), salt.data(),
                                                  static_cast<uint32_t>(salt.size()), it,
                                                  key.data(), kl, iv.data(), il));
        EXPECT_EQ(t["dk"].str, hex(key.data(), kl) + hex(iv.data(), il));
      }
      checked++;
    }
  }
  EXPECT_GT(checked, 0);
}

TEST(SymWycheproof, Pbkdf2HmacSha1) { pbkdf2_file("pbkdf2_hmacsha1_test.json", 2, false); }
TEST(SymWycheproof, Pbkdf2HmacSha256) { pbkdf2_file("pbkdf2_hmacsha256_test.json", 4, false); }
// 16777216 iterations: a few seconds on its own, far more when sanitized.
TEST(SymWycheproof, Pbkdf2HmacSha1LargeIterationCount) {
  if (kMaxIterations < 16777216) GTEST_SKIP() << "left to the plain build";
  pbkdf2_file("pbkdf2_hmacsha1_test.json", 2, true);
}

}  // namespace
