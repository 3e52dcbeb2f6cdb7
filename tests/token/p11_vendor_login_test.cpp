// The vendor's multi-step login, injected module faults and the bank login,
// on the test module (forwarding to SoftHSM2).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "token_helpers.h"

using namespace kvtest;

namespace {

struct TestModuleSession : LoadedToken {
  P11Test ctl;
  XP11SessionContext s{};
  TestModuleSession() : LoadedToken(p11test_module()) {
    EXPECT_EQ(0, rc);
    EXPECT_EQ(0, OrreryP11OpenSession(&ctx, &s));
  }
  ~TestModuleSession() {
    if (s.functions) (void)OrreryP11CloseSession(&s);
  }
};

TEST(TokenVendorLogin, TwoPinPartsLogTheUserIn) {
  TestModuleSession t;
  uint32_t count = 0, other = 0;
  ASSERT_EQ(0, OrreryP11LoginBegin(&t.s, &count, &other));
  EXPECT_EQ(2u, count);
  ASSERT_EQ(0, OrreryP11LoginNext(&t.s, "123", &count));
  EXPECT_EQ(1u, count);
  ASSERT_EQ(0, OrreryP11LoginNext(&t.s, "456", &count));
  EXPECT_EQ(0u, count);
  EXPECT_EQ(static_cast<CK_STATE>(CKS_RW_PUBLIC_SESSION), t.s.info.state);
  ASSERT_EQ(0, OrreryP11LoginEnd(&t.s));
  EXPECT_EQ(static_cast<CK_STATE>(CKS_RW_USER_FUNCTIONS), t.s.info.state);
  uint8_t in = 0;
  EXPECT_EQ(0, OrreryP11IsLoggedIn(&t.s, &in));
  EXPECT_EQ(1, in);
}

TEST(TokenVendorLogin, FailuresAndTheirCounts) {
  TestModuleSession t;
  uint32_t count = 0, other = 0;
  // Wrong parts: the module's C_Login refuses at the end.
  ASSERT_EQ(0, OrreryP11LoginBegin(&t.s, &count, &other));
  ASSERT_EQ(0, OrreryP11LoginNext(&t.s, "12", &count));
  ASSERT_EQ(0, OrreryP11LoginNext(&t.s, "99", &count));
  EXPECT_EQ(9039, OrreryP11LoginEnd(&t.s));
  EXPECT_EQ(static_cast<CK_STATE>(CKS_RW_PUBLIC_SESSION), t.s.info.state);
  // A part without a begin; an injected failure leaves the count alone.
  count = 55;
  EXPECT_EQ(9038, OrreryP11LoginNext(&t.s, "12", &count));
  t.ctl.set("RV_C_LoginBegin", "0xA4");
  EXPECT_EQ(9043, OrreryP11LoginBegin(&t.s, &count, &other));
  EXPECT_EQ(55u, count);
  EXPECT_EQ(9006, OrreryP11LoginNext(&t.s, nullptr, &count));
  EXPECT_EQ(55u, count);
}

TEST(TokenVendorLogin, ACountBeyond32BitsIsAnError) {
  setenv("P11TEST_LOGIN_STEPS", "0x100000002", 1);
  TestModuleSession t;
  uint32_t count = 55, other = 0;
  EXPECT_EQ(9004, OrreryP11LoginBegin(&t.s, &count, &other));
  EXPECT_EQ(55u, count);
}

TEST(TokenFaults, InjectedModuleValues) {
  TestModuleSession t;
  const CK_SESSION_INFO before = t.s.info;
  t.ctl.set("RV_C_Login", "0xA4");
  EXPECT_EQ(9043, OrreryP11Login(&t.s, t.hsm.user_pin.c_str()));
  EXPECT_EQ(0, std::memcmp(&before, &t.s.info, sizeof(before)));
  t.ctl.set("RV_C_Login", "0x1000000A0");  // beyond 32 bits: 9999, never success
  EXPECT_EQ(9999, OrreryP11Login(&t.s, t.hsm.user_pin.c_str()));
  t.ctl.set("RV_C_GenerateRandom", "0x121");
  uint8_t buf[8];
  EXPECT_EQ(9074, OrreryP11GenerateRandom(&t.s, buf, sizeof(buf)));
  t.ctl.set("RV_C_SetPIN", "0xA1");
  EXPECT_EQ(9040, OrreryP11SetPIN(&t.s, "123456", "x"));
}

TEST(TokenFaults, ARefusedCloseKeepsTheSessionForARetry) {
  TestModuleSession t;
  t.ctl.set("RV_C_CloseSession", "0x30");
  t.ctl.set("RV_C_CloseSession_TIMES", "1");
  const XP11SessionContext before = t.s;
  EXPECT_EQ(9016, OrreryP11CloseSession(&t.s));
  EXPECT_EQ(0, std::memcmp(&before, &t.s, sizeof(before)));
  // Still usable, and the retry closes it.
  EXPECT_EQ(0, OrreryP11Login(&t.s, t.hsm.user_pin.c_str()));
  EXPECT_EQ(0, OrreryP11CloseSession(&t.s));
  EXPECT_EQ(nullptr, t.s.functions);
  EXPECT_EQ(2, t.ctl.counter("calls:C_CloseSession"));
}

TEST(TokenFaults, ASessionInfoFailureAfterOpenClosesTheNewSession) {
  TestModuleSession t;
  t.ctl.set("RV_C_GetSessionInfo", "0x5");
  XP11SessionContext s2{};
  long closes = t.ctl.counter("calls:C_CloseSession");
  EXPECT_EQ(9004, OrreryP11OpenSession(&t.ctx, &s2));
  EXPECT_EQ(nullptr, s2.functions);
  EXPECT_EQ(closes + 1, t.ctl.counter("calls:C_CloseSession"));
  // A failed query after a good login reports the failure, state unchanged.
  EXPECT_EQ(9004, OrreryP11Login(&t.s, t.hsm.user_pin.c_str()));
  uint8_t in = 7;
  EXPECT_EQ(9004, OrreryP11IsLoggedIn(&t.s, &in));
  EXPECT_EQ(0, in);
}

TEST(TokenBankLogin, CallsTheQuotedExportWithTheSessionHandle) {
  TestModuleSession t;
  TempDir tmp;
  setenv("BANKLOGIN_OUT", tmp.file("calls").c_str(), 1);
  const std::string quoted = test_lib("banklogin"), plain = test_lib("banklogin_plain");
  EXPECT_STREQ("\"ZM_Orrery_BankLogin\"", kOrreryBankLoginExport);
  EXPECT_EQ(21u, std::strlen(kOrreryBankLoginExport));
  const struct {
    const char *name;
    const char *path, *text1, *text2;
    int32_t want;
  } kCases[] = {
      {"accepted", quoted.c_str(), "alice", "bank-secret", 0},
      {"refused", quoted.c_str(), "alice", "wrong", 9039},
      {"vendor value", quoted.c_str(), "rv", "0x80000000", 9083},
      {"unlisted value", quoted.c_str(), "rv", "0x80000001", 9999},
      {"own code passes", quoted.c_str(), "rv", "9101", 9101},
      {"beyond 32 bits", quoted.c_str(), "rv", "0x100000000", 9999},
      {"export without quotes", plain.c_str(), "alice", "bank-secret", 9110},
      {"missing library", "/nonexistent/libbank.so", "alice", "bank-secret", 9110},
      {"null path", nullptr, "alice", "bank-secret", 9110},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, OrreryP11BankLogin(&t.s, c.path, c.text1, c.text2));
  }
  // Six calls reached the quoted export, each with the session's handle.
  std::string calls = text_of(read_file(tmp.file("calls")));
  std::string first = "alice|bank-secret|" + std::to_string(t.s.handle) + "\n";
  EXPECT_EQ(0u, calls.find(first)) << calls;
  size_t lines = 0;
  for (char ch : calls) lines += ch == '\n';
  EXPECT_EQ(6u, lines);
  // The library was unloaded again after each call.
  EXPECT_EQ(nullptr, dlopen(quoted.c_str(), RTLD_NOW | RTLD_NOLOAD));
  unsetenv("BANKLOGIN_OUT");
}

}  // namespace
