// Sessions and login on SoftHSM2, cross-checked with pkcs11-tool.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "token_helpers.h"

using namespace kvtest;

namespace {

struct Session : LoadedToken {
  XP11SessionContext s{};
  Session() {
    EXPECT_EQ(0, rc);
    EXPECT_EQ(0, OrreryP11OpenSession(&ctx, &s));
  }
  ~Session() {
    if (s.functions) (void)OrreryP11CloseSession(&s);
  }
  // pkcs11-tool's view of the token with this PIN.
  int tool_login(const std::string &pin) const {
    return run(hsm.env() + "pkcs11-tool --module " + softhsm_module() + " --token-label " +
               hsm.label + " --login --pin '" + pin + "' --list-objects >/dev/null 2>&1");
  }
};

TEST(TokenSession, OpenGivesAReadWriteSessionOnTheCurrentSlot) {
  Session t;
  EXPECT_NE(0u, t.s.handle);
  EXPECT_EQ(t.hsm.slot_id, t.s.info.slotID);
  EXPECT_EQ(static_cast<CK_STATE>(CKS_RW_PUBLIC_SESSION), t.s.info.state);
  EXPECT_TRUE(t.s.info.flags & CKF_RW_SESSION);
  EXPECT_EQ(t.ctx.functions, t.s.functions);
  EXPECT_EQ(t.ctx.lock, t.s.lock);
}

TEST(TokenSession, UserLoginLogoutAndTheLoggedInQuery) {
  Session t;
  uint8_t in = 7;
  EXPECT_EQ(0, OrreryP11IsLoggedIn(&t.s, &in));
  EXPECT_EQ(0, in);
  EXPECT_EQ(9039, OrreryP11Login(&t.s, "000000"));
  EXPECT_EQ(static_cast<CK_STATE>(CKS_RW_PUBLIC_SESSION), t.s.info.state);
  EXPECT_EQ(9006, OrreryP11Login(&t.s, nullptr));
  ASSERT_EQ(0, OrreryP11Login(&t.s, t.hsm.user_pin.c_str()));
  EXPECT_EQ(static_cast<CK_STATE>(CKS_RW_USER_FUNCTIONS), t.s.info.state);
  EXPECT_EQ(0, OrreryP11IsLoggedIn(&t.s, &in));
  EXPECT_EQ(1, in);
  EXPECT_EQ(9062, OrreryP11Login(&t.s, t.hsm.user_pin.c_str()));
  EXPECT_EQ(0, OrreryP11Logout(&t.s));
  EXPECT_EQ(static_cast<CK_STATE>(CKS_RW_PUBLIC_SESSION), t.s.info.state);
  EXPECT_EQ(0, OrreryP11IsLoggedIn(&t.s, &in));
  EXPECT_EQ(0, in);
}

TEST(TokenSession, SecurityOfficerIsNotLoggedInAsUser) {
  Session t;
  EXPECT_NE(0, OrreryP11LoginSO(&t.s, "")) << "an empty PIN goes to the module with length 0";
  ASSERT_EQ(0, OrreryP11LoginSO(&t.s, t.hsm.so_pin.c_str()));
  EXPECT_EQ(static_cast<CK_STATE>(CKS_RW_SO_FUNCTIONS), t.s.info.state);
  uint8_t in = 7;
  EXPECT_EQ(0, OrreryP11IsLoggedIn(&t.s, &in));
  EXPECT_EQ(0, in);
  EXPECT_EQ(9066, OrreryP11Login(&t.s, t.hsm.user_pin.c_str()));
}

TEST(TokenSession, ChangedPinWorksForPkcs11ToolAndTheOldOneFails) {
  Session t;
  ASSERT_EQ(0, OrreryP11Login(&t.s, t.hsm.user_pin.c_str()));
  EXPECT_EQ(9006, OrreryP11SetPIN(&t.s, nullptr, "654321"));
  EXPECT_EQ(9006, OrreryP11SetPIN(&t.s, t.hsm.user_pin.c_str(), nullptr));
  EXPECT_EQ(9039, OrreryP11SetPIN(&t.s, "999999", "654321"));
  ASSERT_EQ(0, OrreryP11SetPIN(&t.s, t.hsm.user_pin.c_str(), "654321"));
  EXPECT_EQ(0, t.tool_login("654321"));
  EXPECT_NE(0, t.tool_login(t.hsm.user_pin));
}

TEST(TokenSession, RandomBytes) {
  Session t;
  uint8_t a[64] = {0}, b[64] = {0};
  ASSERT_EQ(0, OrreryP11GenerateRandom(&t.s, a, sizeof(a)));
  ASSERT_EQ(0, OrreryP11GenerateRandom(&t.s, b, sizeof(b)));
  EXPECT_NE(0, std::memcmp(a, b, sizeof(a)));
  EXPECT_EQ(0, OrreryP11GenerateRandom(&t.s, a, 0));
  EXPECT_EQ(9006, OrreryP11GenerateRandom(&t.s, nullptr, 4));
}

TEST(TokenSession, AClosedSessionAnswers9111Everywhere) {
  Session t;
  ASSERT_EQ(0, OrreryP11CloseSession(&t.s));
  EXPECT_EQ(nullptr, t.s.functions);
  EXPECT_EQ(nullptr, t.s.lock);
  uint32_t count = 77, other = 77;
  uint8_t in = 7, buf[4];
  const struct {
    const char *name;
    xrc got;
  } kOps[] = {
      {"close", OrreryP11CloseSession(&t.s)},
      {"login", OrreryP11Login(&t.s, "123456")},
      {"so login", OrreryP11LoginSO(&t.s, "12345678")},
      {"login begin", OrreryP11LoginBegin(&t.s, &count, &other)},
      {"login next", OrreryP11LoginNext(&t.s, "12", &count)},
      {"login end", OrreryP11LoginEnd(&t.s)},
      {"logout", OrreryP11Logout(&t.s)},
      {"set pin", OrreryP11SetPIN(&t.s, "123456", "654321")},
      {"logged in", OrreryP11IsLoggedIn(&t.s, &in)},
      {"random", OrreryP11GenerateRandom(&t.s, buf, sizeof(buf))},
  };
  for (const auto &op : kOps) {
    SCOPED_TRACE(op.name);
    EXPECT_EQ(9111, op.got);
  }
  EXPECT_EQ(0, in);
  EXPECT_EQ(77u, count);
}

TEST(TokenSession, OpenOnAFinalisedModuleLeavesTheSessionUntouched) {
  LoadedToken t;
  ASSERT_EQ(0, OrreryP11Final(&t.ctx));
  XP11SessionContext s;
  std::memset(&s, 0x3C, sizeof(s));
  EXPECT_EQ(9111, OrreryP11OpenSession(&t.ctx, &s));
  for (size_t i = 0; i < sizeof(s); i++) ASSERT_EQ(0x3C, reinterpret_cast<uint8_t *>(&s)[i]);
}

TEST(TokenSession, VendorLoginIsNotSupportedBySoftHsm) {
  Session t;
  EXPECT_EQ(reinterpret_cast<void *>(static_cast<XP11LoginBeginFn>(OrreryP11NotSupported)),
            reinterpret_cast<void *>(t.s.functions->C_LoginBegin));
  uint32_t count = 77, other = 77;
  EXPECT_EQ(9023, OrreryP11LoginBegin(&t.s, &count, &other));
  EXPECT_EQ(9023, OrreryP11LoginNext(&t.s, "1234", &count));
  EXPECT_EQ(9023, OrreryP11LoginEnd(&t.s));
  EXPECT_EQ(77u, count);
  EXPECT_EQ(77u, other);
}

}  // namespace
