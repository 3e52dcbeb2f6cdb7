// Helpers of the token-layer tests: paths of the test module and libraries,
// slot choice by token serial, and the test module's control functions.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "common/testutil.h"
#include "token/p11_module.h"
#include "token/p11_session.h"

namespace kvtest {

inline std::string test_lib(const char *name) {
  return std::string(KV_BINARY_DIR) + "/testlibs/lib" + name + ".so";
}
inline std::string p11test_module() { return test_lib("p11test"); }

// The token serial as a 16-character blank-padded field.
inline std::string serial_of(const CK_TOKEN_INFO &ti) {
  return std::string(reinterpret_cast<const char *>(ti.serialNumber), sizeof(ti.serialNumber));
}
inline std::string trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Makes the slot of the token with this serial the current slot.
inline bool choose_token(XP11ModuleContext *ctx, const std::string &serial) {
  for (uint32_t i = 0; i < ctx->slotCount; i++) {
    CK_TOKEN_INFO ti;
    if (OrreryP11SetCurrentSlot(ctx, i) == XRC_OK && OrreryP11GetTokenInfo(ctx, &ti) == XRC_OK &&
        trimmed(serial_of(ti)) == serial)
      return true;
  }
  return false;
}

// Control of the test module loaded in this process (dlopen shares the
// instance that the token layer loaded).
struct P11Test {
  void *lib = dlopen(p11test_module().c_str(), RTLD_NOW | RTLD_LOCAL);
  ~P11Test() {
    if (lib) dlclose(lib);
  }
  long counter(const char *name) const {
    auto fn = reinterpret_cast<long (*)(const char *)>(dlsym(lib, "p11test_counter"));
    return fn ? fn(name) : -1;
  }
  void set(const char *name, const char *value) const {
    auto fn = reinterpret_cast<void (*)(const char *, const char *)>(dlsym(lib, "p11test_set"));
    if (fn) fn(name, value);
  }
};

// A SoftHSM2 token with a loaded module (SoftHSM2 itself or the test module)
// and the token's slot chosen.
struct LoadedToken {
  SoftHsm hsm;
  XP11ModuleContext ctx{};
  xrc rc;
  explicit LoadedToken(const std::string &module = softhsm_module(),
                       const CK_C_INITIALIZE_ARGS *args = nullptr, bool mt = false)
      : rc(mt ? OrreryP11LoadModuleMT(&ctx, module.c_str())
              : OrreryP11LoadModule(&ctx, module.c_str(), args)) {
    if (rc == XRC_OK) {
      EXPECT_TRUE(choose_token(&ctx, hsm.serial));
    }
  }
  ~LoadedToken() {
    if (ctx.functions) (void)OrreryP11Final(&ctx);
  }
};

}  // namespace kvtest
