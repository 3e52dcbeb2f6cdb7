// Concurrency: the multi-threaded load serialises every module call; with
// either set of mutex callbacks SoftHSM2 serves eight threads at once.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "token_helpers.h"

using namespace kvtest;

namespace {

const int kThreads = 8;

// Each thread opens its own session, draws random bytes and closes it.
void random_storm(XP11ModuleContext *ctx, int rounds, std::atomic<int> *failures) {
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; i++)
    threads.emplace_back([=] {
      for (int r = 0; r < rounds; r++) {
        XP11SessionContext s{};
        uint8_t buf[32];
        if (OrreryP11OpenSession(ctx, &s) != XRC_OK) {
          (*failures)++;
          continue;
        }
        uint8_t in = 0;
        if (OrreryP11GenerateRandom(&s, buf, sizeof(buf)) != XRC_OK) (*failures)++;
        if (OrreryP11IsLoggedIn(&s, &in) != XRC_OK) (*failures)++;
        if (OrreryP11CloseSession(&s) != XRC_OK) (*failures)++;
      }
    });
  for (auto &t : threads) t.join();
}

TEST(TokenThreads, TheMultiThreadedLoadNeverOverlapsModuleCalls) {
  setenv("P11TEST_DELAY_US", "300", 1);
  LoadedToken t(p11test_module(), nullptr, true);
  ASSERT_EQ(0, t.rc);
  P11Test ctl;
  std::atomic<int> failures{0};
  random_storm(&t.ctx, 20, &failures);
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(kThreads * 20, ctl.counter("calls:C_GenerateRandom"));
  EXPECT_EQ(0, ctl.counter("overlaps"));
}

TEST(TokenThreads, TheDetectorSeesOverlapsWithoutTheLock) {
  // The same load with the module's own locking: calls do overlap, which
  // shows that the detector above would have seen them.
  setenv("P11TEST_DELAY_US", "300", 1);
  LoadedToken t(p11test_module(), &OrreryP11MutexArgs);
  ASSERT_EQ(0, t.rc);
  P11Test ctl;
  std::atomic<int> failures{0};
  random_storm(&t.ctx, 20, &failures);
  EXPECT_EQ(0, failures.load());
  EXPECT_GT(ctl.counter("overlaps"), 0);
}

// Finds the private key that pkcs11-tool made, through the function table.
CK_OBJECT_HANDLE find_key(XP11SessionContext *s, const char *label) {
  CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
  CK_ATTRIBUTE tmpl[] = {{CKA_CLASS, &cls, sizeof(cls)},
                         {CKA_LABEL, const_cast<char *>(label), std::strlen(label)}};
  CK_OBJECT_HANDLE h = 0;
  CK_ULONG n = 0;
  XP11FunctionTable *f = s->functions;
  if (f->C_FindObjectsInit(s->handle, tmpl, 2) != CKR_OK) return 0;
  f->C_FindObjects(s->handle, &h, 1, &n);
  f->C_FindObjectsFinal(s->handle);
  return n == 1 ? h : 0;
}

// Counts the module's lock calls, then hands them to the record's own.
const CK_C_INITIALIZE_ARGS *g_inner = nullptr;
std::atomic<long> g_locks{0};
CK_RV counting_lock(void *m) {
  g_locks++;
  return g_inner->LockMutex(m);
}

void sign_in_threads(const CK_C_INITIALIZE_ARGS *inner) {
  g_inner = inner;
  CK_C_INITIALIZE_ARGS counted = *inner;
  counted.LockMutex = counting_lock;
  const CK_C_INITIALIZE_ARGS *args = &counted;
  SoftHsm hsm;
  must_run(hsm.env() + "pkcs11-tool --module " + softhsm_module() + " --token-label " + hsm.label +
           " --login --pin " + hsm.user_pin +
           " --keypairgen --key-type rsa:2048 --label signer --id 01 >/dev/null 2>&1");
  XP11ModuleContext ctx{};
  ASSERT_EQ(0, OrreryP11LoadModule(&ctx, softhsm_module().c_str(), args));
  ASSERT_TRUE(choose_token(&ctx, hsm.serial));
  XP11SessionContext login{};
  ASSERT_EQ(0, OrreryP11OpenSession(&ctx, &login));
  ASSERT_EQ(0, OrreryP11Login(&login, hsm.user_pin.c_str()));
  CK_OBJECT_HANDLE key = find_key(&login, "signer");
  ASSERT_NE(0u, key);

  static const char kData[] = "signed by eight threads";
  std::atomic<int> failures{0};
  std::vector<std::vector<uint8_t>> sigs(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; i++)
    threads.emplace_back([&, i] {
      XP11SessionContext s{};
      if (OrreryP11OpenSession(&ctx, &s) != XRC_OK) {
        failures++;
        return;
      }
      CK_MECHANISM mech = {CKM_SHA256_RSA_PKCS, nullptr, 0};
      for (int r = 0; r < 10; r++) {
        uint8_t sig[256], rnd[16];
        CK_ULONG n = sizeof(sig);
        if (s.functions->C_SignInit(s.handle, &mech, key) != CKR_OK ||
            s.functions->C_Sign(s.handle, (CK_BYTE_PTR)kData, sizeof(kData) - 1, sig, &n) !=
                CKR_OK ||
            n != sizeof(sig))
          failures++;
        else
          sigs[i].assign(sig, sig + n);
        if (OrreryP11GenerateRandom(&s, rnd, sizeof(rnd)) != XRC_OK) failures++;
      }
      if (OrreryP11CloseSession(&s) != XRC_OK) failures++;
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_GT(g_locks.load(), kThreads * 10) << "SoftHSM2 locks through the callbacks";
  // PKCS#1 v1.5 is deterministic: every thread made the same signature,
  // and openssl verifies it with the token's public key.
  for (int i = 1; i < kThreads; i++) EXPECT_EQ(sigs[0], sigs[i]);
  TempDir tmp;
  must_run(hsm.env() + "pkcs11-tool --module " + softhsm_module() + " --token-label " + hsm.label +
           " --read-object --type pubkey --id 01 -o " + tmp.file("pub.der") + " >/dev/null 2>&1");
  write_file(tmp.file("data"), std::string(kData));
  write_file(tmp.file("sig"), sigs[0]);
  must_run("openssl dgst -sha256 -keyform DER -verify " + tmp.file("pub.der") + " -signature " +
           tmp.file("sig") + " " + tmp.file("data"));
  EXPECT_EQ(0, OrreryP11CloseSession(&login));
  EXPECT_EQ(0, OrreryP11Final(&ctx));
}

TEST(TokenThreads, SoftHsmSignsInEightThreadsWithCriticalSections) {
  sign_in_threads(&OrreryP11CriticalSectionArgs);
}

TEST(TokenThreads, SoftHsmSignsInEightThreadsWithMutexes) { sign_in_threads(&OrreryP11MutexArgs); }

}  // namespace
