// Module binding: loading in the three locking modes, slots, token
// information, final, and the failures of a load.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include "token_helpers.h"

using namespace kvtest;

namespace {

TEST(TokenModule, LoadsSoftHsmInEachModeAndReadsTheTokenSerial) {
  const struct {
    const char *name;
    const CK_C_INITIALIZE_ARGS *args;
    bool mt;
  } kModes[] = {
      {"plain", nullptr, false},
      {"critical sections", &OrreryP11CriticalSectionArgs, false},
      {"mutexes", &OrreryP11MutexArgs, false},
      {"multi-threaded", nullptr, true},
  };
  SoftHsm hsm;
  for (const auto &m : kModes) {
    SCOPED_TRACE(m.name);
    XP11ModuleContext ctx;
    std::memset(&ctx, 0xAB, sizeof(ctx));  // the load resets it
    ASSERT_EQ(0, m.mt ? OrreryP11LoadModuleMT(&ctx, softhsm_module().c_str())
                      : OrreryP11LoadModule(&ctx, softhsm_module().c_str(), m.args));
    EXPECT_EQ(m.mt, ctx.lock != nullptr);
    EXPECT_EQ(0u, ctx.currentSlot);
    // SoftHSM2 shows the token and its empty slot.
    ASSERT_EQ(2u, ctx.slotCount);
    bool found = false;
    for (uint32_t i = 0; i < ctx.slotCount; i++) found |= ctx.slotList[i] == hsm.slot_id;
    EXPECT_TRUE(found);
    ASSERT_TRUE(choose_token(&ctx, hsm.serial));
    CK_TOKEN_INFO ti;
    ASSERT_EQ(0, OrreryP11GetTokenInfo(&ctx, &ti));
    EXPECT_EQ(16u, serial_of(ti).size());
    EXPECT_EQ(hsm.serial, trimmed(serial_of(ti)));
    EXPECT_EQ(0, OrreryP11Final(&ctx));
    EXPECT_EQ(nullptr, ctx.functions);
    EXPECT_EQ(nullptr, ctx.slotList);
    EXPECT_EQ(nullptr, ctx.lock);
  }
}

TEST(TokenModule, SlotIndexFinalAndInfoOnAnEmptyContext) {
  LoadedToken t;
  ASSERT_EQ(0, t.rc);
  uint32_t cur = t.ctx.currentSlot;
  EXPECT_EQ(9112, OrreryP11SetCurrentSlot(&t.ctx, t.ctx.slotCount));
  EXPECT_EQ(9112, OrreryP11SetCurrentSlot(&t.ctx, 0xFFFFFFFFu));
  EXPECT_EQ(cur, t.ctx.currentSlot);
  EXPECT_EQ(0, OrreryP11Final(&t.ctx));
  EXPECT_EQ(9111, OrreryP11Final(&t.ctx));
  CK_TOKEN_INFO ti;
  std::memset(&ti, 0x5C, sizeof(ti));
  EXPECT_EQ(9111, OrreryP11GetTokenInfo(&t.ctx, &ti));
  for (size_t i = 0; i < sizeof(ti); i++) ASSERT_EQ(0x5C, reinterpret_cast<uint8_t *>(&ti)[i]);
  EXPECT_EQ(9112, OrreryP11SetCurrentSlot(&t.ctx, 0));

  XP11ModuleContext never{};
  EXPECT_EQ(9111, OrreryP11Final(&never));
}

TEST(TokenModule, ASecondInitialisationInTheProcessFailsAndLeavesTheFirst) {
  LoadedToken first;
  ASSERT_EQ(0, first.rc);
  XP11ModuleContext second{};
  EXPECT_EQ(9080, OrreryP11Init(&second, softhsm_module().c_str()));
  EXPECT_EQ(nullptr, second.functions);
  EXPECT_EQ(nullptr, second.slotList);
  CK_TOKEN_INFO ti;
  EXPECT_EQ(0, OrreryP11GetTokenInfo(&first.ctx, &ti));
  EXPECT_EQ(first.hsm.serial, trimmed(serial_of(ti)));
}

TEST(TokenModule, LoadFailuresLeaveAnEmptyContext) {
  SoftHsm hsm;
  TempDir tmp;
  write_file(tmp.file("not-a-library.so"), "plain text");
  const struct {
    const char *name;
    std::string path;
    const char *var;  // one test-module setting
    const char *value;
    int32_t want;
  } kCases[] = {
      {"missing file", tmp.file("absent.so"), nullptr, nullptr, 9110},
      {"not a library", tmp.file("not-a-library.so"), nullptr, nullptr, 9110},
      {"no C_GetFunctionList", test_lib("banklogin"), nullptr, nullptr, 9023},
      {"C_GetFunctionList fails", p11test_module(), "P11TEST_GETFUNCTIONLIST_RV", "0x6", 9005},
      {"C_GetFunctionList other failure", p11test_module(), "P11TEST_GETFUNCTIONLIST_RV", "0x5",
       9005},
      {"no slot with a token", p11test_module(), "P11TEST_SLOTS", "0", 9056},
      {"C_Initialize fails", p11test_module(), "P11TEST_RV_C_Initialize", "0x30", 9016},
      {"slot list fails", p11test_module(), "P11TEST_RV_C_GetSlotList", "0x2", 9002},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.var) setenv(c.var, c.value, 1);
    for (bool mt : {false, true}) {
      XP11ModuleContext ctx;
      std::memset(&ctx, 0xAB, sizeof(ctx));
      EXPECT_EQ(c.want, mt ? OrreryP11LoadModuleMT(&ctx, c.path.c_str())
                           : OrreryP11Init(&ctx, c.path.c_str()));
      EXPECT_EQ(nullptr, ctx.functions);
      EXPECT_EQ(nullptr, ctx.slotList);
      EXPECT_EQ(nullptr, ctx.lock);
      EXPECT_EQ(0u, ctx.slotCount);
    }
    if (c.var) unsetenv(c.var);
  }
  XP11ModuleContext ctx{};
  EXPECT_EQ(9110, OrreryP11Init(&ctx, nullptr));
  // After all of these the module still loads: every failure finalised it.
  EXPECT_EQ(0, OrreryP11Init(&ctx, p11test_module().c_str()));
  EXPECT_EQ(0, OrreryP11Final(&ctx));
}

TEST(TokenModule, AFailureAfterInitialiseFinalisesTheModule) {
  SoftHsm hsm;
  P11Test ctl;
  ASSERT_NE(nullptr, ctl.lib);
  setenv("P11TEST_SLOTS", "0", 1);
  XP11ModuleContext ctx{};
  EXPECT_EQ(9056, OrreryP11Init(&ctx, p11test_module().c_str()));
  EXPECT_EQ(1, ctl.counter("calls:C_Finalize"));
  setenv("P11TEST_RV_C_Initialize", "0x5", 1);
  EXPECT_EQ(9004, OrreryP11Init(&ctx, p11test_module().c_str()));
  EXPECT_EQ(1, ctl.counter("calls:C_Finalize"));  // not after a failed C_Initialize
}

TEST(TokenModule, ASlotCountBeyondTheArrayIsClamped) {
  SoftHsm hsm;
  setenv("P11TEST_SLOTS_OVERCOUNT", "3", 1);
  XP11ModuleContext ctx{};
  ASSERT_EQ(0, OrreryP11Init(&ctx, p11test_module().c_str()));
  unsetenv("P11TEST_SLOTS_OVERCOUNT");
  EXPECT_EQ(2u, ctx.slotCount);  // the token and SoftHSM2's empty slot
  EXPECT_TRUE(choose_token(&ctx, hsm.serial));
  EXPECT_EQ(9112, OrreryP11SetCurrentSlot(&ctx, 2));
  EXPECT_EQ(0, OrreryP11Final(&ctx));
}

TEST(TokenModule, MutexCallbacks) {
  void *cs = nullptr, *mx = nullptr;
  EXPECT_EQ(CKR_ARGUMENTS_BAD, OrreryP11CsCreateMutex(nullptr));
  EXPECT_EQ(CKR_ARGUMENTS_BAD, OrreryP11MxCreateMutex(nullptr));
  ASSERT_EQ(CKR_OK, OrreryP11CsCreateMutex(&cs));
  ASSERT_EQ(CKR_OK, OrreryP11MxCreateMutex(&mx));
  for (auto *args : {&OrreryP11CriticalSectionArgs, &OrreryP11MutexArgs}) {
    void *m = args == &OrreryP11MutexArgs ? mx : cs;
    EXPECT_EQ(0u, args->flags);
    EXPECT_EQ(nullptr, args->pReserved);
    EXPECT_EQ(CKR_MUTEX_BAD, args->LockMutex(nullptr));
    EXPECT_EQ(CKR_MUTEX_BAD, args->UnlockMutex(nullptr));
    EXPECT_EQ(CKR_MUTEX_BAD, args->DestroyMutex(nullptr));
    EXPECT_EQ(CKR_OK, args->LockMutex(m));
    EXPECT_EQ(CKR_OK, args->LockMutex(m));  // the owner may enter again
    EXPECT_EQ(CKR_OK, args->UnlockMutex(m));
    EXPECT_EQ(CKR_OK, args->UnlockMutex(m));
  }
  // A mutex that this thread does not own cannot be released.
  EXPECT_EQ(CKR_GENERAL_ERROR, OrreryP11MxUnlockMutex(mx));
  EXPECT_EQ(CKR_OK, OrreryP11CsDestroyMutex(cs));
  EXPECT_EQ(CKR_OK, OrreryP11MxDestroyMutex(mx));
}

// A mutex whose owning thread ended without releasing it counts as acquired
// (as an abandoned mutex does) and stays usable afterwards.
TEST(TokenModule, AnAbandonedMutexIsAcquiredAndStaysUsable) {
  void *mx = nullptr;
  ASSERT_EQ(CKR_OK, OrreryP11MxCreateMutex(&mx));
  std::thread([mx] { EXPECT_EQ(CKR_OK, OrreryP11MxLockMutex(mx)); }).join();
  // Taken on another thread, so that a lock that never returns fails here.
  auto got = std::make_shared<std::promise<CK_RV>>();
  auto result = got->get_future();
  std::thread([mx, got] {
    CK_RV rv = OrreryP11MxLockMutex(mx);
    if (rv == CKR_OK) rv = OrreryP11MxUnlockMutex(mx);
    got->set_value(rv);
  }).detach();
  ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(10)));
  EXPECT_EQ(CKR_OK, result.get());
  EXPECT_EQ(CKR_OK, OrreryP11MxLockMutex(mx));
  EXPECT_EQ(CKR_OK, OrreryP11MxUnlockMutex(mx));
  EXPECT_EQ(CKR_OK, OrreryP11MxDestroyMutex(mx));
}

}  // namespace

// A module whose function list leaves an entry empty answers "not
// supported" there instead of crashing the caller.
TEST(TokenModule, AnEmptyFunctionListEntryIsNotSupported) {
  setenv("P11TEST_NULL_RANDOM", "1", 1);
  kvtest::LoadedToken t(kvtest::p11test_module());
  unsetenv("P11TEST_NULL_RANDOM");
  ASSERT_EQ(XRC_OK, t.rc);
  XP11SessionContext s{};
  ASSERT_EQ(XRC_OK, OrreryP11OpenSession(&t.ctx, &s));
  uint8_t buf[8];
  EXPECT_EQ(9023, OrreryP11GenerateRandom(&s, buf, sizeof(buf)));
  EXPECT_EQ(XRC_OK, OrreryP11CloseSession(&s));
}
