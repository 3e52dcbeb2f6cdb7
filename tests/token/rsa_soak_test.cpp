/*
 * One login on a shared module serves the whole run: a first session records a reference signature
 * per message, then the threads open their own sessions and sign the same messages until the
 * deadline or the first fault. They share the read-only references, atomic counters and a
 * mutex-guarded fault list. The totals are compared only after all threads have joined.
 */
#define OPENSSL_SUPPRESS_DEPRECATED
// Sixteen threads sign through the token RSA method at once, each on its own
// session of one module loaded for multi-threaded use, for KV_SOAK_SECONDS
// (5 by default). Every signature is checked with OpenSSL against the key's
// public half and against the single-thread signature of the same message,
// and the test module's counter shows that each one was made on the token.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "objects_fixture.h"
#include "token/readers.h"
#include "token/rsa_method.h"

using namespace kvtest;

namespace {

constexpr int kThreads = 16;
constexpr int kVariants = 8;

// Unset, non-numeric, zero and negative values all end as 5, since atoi gives 0 for text such as
// "abc".
int soak_seconds() {
  const char *s = std::getenv("KV_SOAK_SECONDS");
  int v = s ? std::atoi(s) : 0;
  return v > 0 ? v : 5;
}

bytes message(int variant) { return bytes_of("token soak message " + std::to_string(variant)); }

// The first EVP_DigestSign has no buffer and only asks for the length; the second signs. An empty
// result means failure, which callers notice because it never equals a reference signature.
bytes digest_sign(EVP_PKEY *pkey, const bytes &msg) {
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  size_t n = 0;
  bytes sig;
  if (ctx && EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, pkey) == 1 &&
      EVP_DigestSign(ctx, nullptr, &n, msg.data(), msg.size()) == 1) {
    sig.resize(n);
    // n goes in as the buffer size and comes back as the length written, hence the second resize.
    if (EVP_DigestSign(ctx, sig.data(), &n, msg.data(), msg.size()) == 1)
      sig.resize(n);
    else
      sig.clear();
  }
  EVP_MD_CTX_free(ctx);
  return sig;
}

bool openssl_verifies(EVP_PKEY *pub, const bytes &msg, const bytes &sig) {
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, pub) == 1 &&
            EVP_DigestVerify(ctx, sig.data(), sig.size(), msg.data(), msg.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

// d2i_PUBKEY moves the pointer it is given, so it gets a copy. The result is null if parsing
// fails, and the caller frees it.
EVP_PKEY *public_key_file(const std::string &path) {
  bytes der = read_file(path);
  const unsigned char *p = der.data();
  return d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
}

// A session of its own and the token key on it, as an OpenSSL key on the
// token method.
struct SessionKey {
  XP11SessionContext session{};
  XP11KeyHolder *holder = nullptr;
  EVP_PKEY *pkey = nullptr;
  xrc rc = XRC_GENERAL;

  // Stops at the first failing step and leaves its code in rc, so check rc before using pkey.
  SessionKey(XP11ModuleContext *module, const XP11RsaPublicValue *v) {
    rc = OrreryP11OpenSession(module, &session);
    if (rc != XRC_OK) return;
    XP11ObjectRecord key = record_of(XP11_KIND_RSA_PRIVATE, "k1", 1);
    rc = OrreryP11NewKeyHolder(&session, &key, &holder);
    if (rc == XRC_OK)
      rc = OrreryP11NewRSAKey(holder, v->modulus.data, v->modulus.length, v->exponent.data,
                              v->exponent.length, &pkey);
  }
  // Tears down in reverse order of creation: the key works through the holder, and the holder was
  // made on the session.
  ~SessionKey() {
    EVP_PKEY_free(pkey);
    OrreryP11FreeKeyHolder(holder);
    if (session.functions) (void)OrreryP11CloseSession(&session);
  }
};

}  // namespace

TEST(TokenRsaSoak, SixteenSessionsSignAtOnceAndAgreeWithOneThread) {
  TokenObjects t;
  t.place_rsa("k1", "01", 2048);
  ASSERT_EQ(XRC_OK, OrreryP11LoadModuleMT(&t.module, p11test_module().c_str()));
  t.loaded = true;
  uint32_t index = 0;
  while (index < t.module.slotCount && t.module.slotList[index] != t.hsm.slot_id) index++;
  ASSERT_LT(index, t.module.slotCount);
  ASSERT_EQ(XRC_OK, OrreryP11SetCurrentSlot(&t.module, index));
  // Stays open for the whole test: PKCS#11 drops a login once the application's last session with
  // the token closes, and the SessionKey sessions come and go.
  ASSERT_EQ(XRC_OK, OrreryP11OpenSession(&t.module, &t.session));
  // The login holds for every session of the module.
  ASSERT_EQ(XRC_OK, OrreryP11Login(&t.session, t.hsm.user_pin.c_str()));

  XP11ObjectRecord pub = record_of(XP11_KIND_RSA_PUBLIC, "k1");
  ASSERT_EQ(XRC_OK, OrreryP11ReadRSAPublicKey(&t.session, &pub));
  // Points into pub, so pub has to outlive every SessionKey built from it.
  const auto *v = static_cast<const XP11RsaPublicValue *>(pub.value);
  EVP_PKEY *oracle = public_key_file(t.file("k1.pub.der"));
  ASSERT_NE(nullptr, oracle);

  // The single-thread answers.
  std::vector<bytes> expected;
  {
    SessionKey k(&t.module, v);
    ASSERT_EQ(XRC_OK, k.rc);
    for (int i = 0; i < kVariants; i++) {
      expected.push_back(digest_sign(k.pkey, message(i)));
      // A 2048-bit modulus gives 2048 / 8 = 256 bytes.
      ASSERT_EQ(256u, expected.back().size());
      ASSERT_TRUE(openssl_verifies(oracle, message(i), expected.back()));
    }
  }

  // Read after the reference signatures, so those eight stay out of the final comparison.
  long before = p11test_count("calls:C_Sign");
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(soak_seconds());
  std::atomic<long> signatures{0};
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::vector<std::string> faults;
  // Sized before any thread starts; each thread writes only its own element, so no lock is needed.
  std::vector<long> per_thread(kThreads, 0);
  auto fault = [&](const std::string &what) {
    std::lock_guard<std::mutex> g(mu);
    faults.push_back(what);
    stop = true;
  };
  std::vector<std::thread> threads;
  // id is captured by value because the loop changes it; the rest is by reference and outlives the
  // threads through the joins below.
  for (int id = 0; id < kThreads; id++)
    threads.emplace_back([&, id] {
      SessionKey k(&t.module, v);
      EVP_PKEY *check = public_key_file(t.file("k1.pub.der"));
      if (k.rc != XRC_OK || !check) {
        fault("thread " + std::to_string(id) + ": key " + std::to_string(k.rc));
        EVP_PKEY_free(check);
        return;
      }
      // Starting at id staggers the messages: thread 3 signs variants 3 to 7, then 0.
      for (int i = id; !stop && std::chrono::steady_clock::now() < end; i++) {
        bytes msg = message(i % kVariants);
        bytes sig = digest_sign(k.pkey, msg);
        signatures++;
        // Byte equality works because PKCS#1 v1.5 signing, the default here, is deterministic.
        if (sig != expected[i % kVariants] || !openssl_verifies(check, msg, sig))
          fault("thread " + std::to_string(id) + " variant " + std::to_string(i % kVariants));
        per_thread[id]++;
      }
      EVP_PKEY_free(check);
    });
  for (auto &th : threads) th.join();

  EXPECT_EQ(std::vector<std::string>{}, faults);
  for (int id = 0; id < kThreads; id++) EXPECT_GT(per_thread[id], 0) << "thread " << id;
  // Not one signature was made in software.
  EXPECT_EQ(signatures.load(), p11test_count("calls:C_Sign") - before);
  std::printf("token soak: %ld signatures in %d s on %d sessions\n", signatures.load(),
              soak_seconds(), kThreads);
  EVP_PKEY_free(oracle);
  OrreryP11FreeObjectRecord(&pub);
}
