// A SoftHSM2 token with objects placed by pkcs11-tool, reached through the
// test module (or SoftHSM2 directly), with an open, logged-in session.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "common/testutil.h"
#include "token/objects.h"
#include "token/p11_module.h"
#include "token/p11_session.h"

namespace kvtest {

inline std::string p11test_module() {
  return std::string(KV_BINARY_DIR) + "/testlibs/libp11test.so";
}

// Sets a test-module setting before the module is loaded.
inline void p11test_env(const std::string &name, const std::string &value) {
  setenv(("P11TEST_" + name).c_str(), value.c_str(), 1);
}

// The test module as loaded in this process (for its counters and settings).
inline void *p11test_handle() { return dlopen(p11test_module().c_str(), RTLD_NOW | RTLD_NOLOAD); }

inline long p11test_count(const char *name) {
  auto fn = reinterpret_cast<long (*)(const char *)>(dlsym(p11test_handle(), "p11test_counter"));
  return fn ? fn(name) : -1;
}

inline void p11test_setting(const char *name, const char *value) {
  auto fn = reinterpret_cast<void (*)(const char *, const char *)>(
      dlsym(p11test_handle(), "p11test_set"));
  if (fn) fn(name, value);
}

struct TokenObjects {
  SoftHsm hsm;
  XP11ModuleContext module;
  XP11SessionContext session;
  bool loaded = false;

  TokenObjects() {
    std::memset(&module, 0, sizeof(module));
    std::memset(&session, 0, sizeof(session));
  }
  ~TokenObjects() {
    if (session.functions) (void)OrreryP11CloseSession(&session);
    if (loaded) (void)OrreryP11Final(&module);
  }

  std::string file(const std::string &name) const { return hsm.dir.file(name); }

  // pkcs11-tool on the token, logged in as user.
  std::string tool(const std::string &args) {
    return must_run(hsm.env() + "pkcs11-tool --module " + softhsm_module() + " --token-label " +
                    hsm.label + " --login --pin " + hsm.user_pin + " " + args + " 2>&1");
  }

  // An RSA key pair and a self-signed certificate under one label and ID.
  void place_rsa(const std::string &label, const std::string &id, int bits = 1024) {
    std::string k = file(label + ".key.pem");
    must_run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(bits) +
             " -out '" + k + "' 2>/dev/null");
    must_run("openssl rsa -in '" + k + "' -outform DER -out '" + file(label + ".key.der") +
             "' 2>/dev/null");
    must_run("openssl rsa -in '" + k + "' -pubout -out '" + file(label + ".pub.pem") +
             "' 2>/dev/null");
    must_run("openssl rsa -in '" + k + "' -pubout -outform DER -out '" + file(label + ".pub.der") +
             "' 2>/dev/null");
    must_run("openssl req -x509 -new -key '" + k + "' -subj /CN=" + label +
             " -days 30 -outform DER -out '" + file(label + ".cert.der") + "'");
    tool("--write-object '" + file(label + ".key.der") + "' --type privkey --label '" + label +
         "' --id " + id);
    tool("--write-object '" + file(label + ".pub.der") + "' --type pubkey --label '" + label +
         "' --id " + id);
    tool("--write-object '" + file(label + ".cert.der") + "' --type cert --label '" + label +
         "' --id " + id);
  }

  // A secret key of n random bytes (kept in file name) written extractable.
  void must_write_key(const std::string &name, int n, const std::string &type,
                      const std::string &label, const std::string &id) {
    must_run("head -c " + std::to_string(n) + " /dev/urandom > '" + file(name) + "'");
    tool("--write-object '" + file(name) + "' --type secrkey --key-type " + type + " --label '" +
         label + "' --id " + id + " --extractable");
  }

  // Loads the module (test module by default), opens a session on the
  // token's slot and logs in as user unless told not to.
  void load(bool test_module = true, bool login = true) {
    std::string path = test_module ? p11test_module() : softhsm_module();
    ASSERT_EQ(XRC_OK, OrreryP11Init(&module, path.c_str()));
    loaded = true;
    uint32_t index = 0;
    while (index < module.slotCount && module.slotList[index] != hsm.slot_id) index++;
    ASSERT_LT(index, module.slotCount);
    ASSERT_EQ(XRC_OK, OrreryP11SetCurrentSlot(&module, index));
    ASSERT_EQ(XRC_OK, OrreryP11OpenSession(&module, &session));
    if (login) {
      ASSERT_EQ(XRC_OK, OrreryP11Login(&session, hsm.user_pin.c_str()));
    }
  }
};

// A record of kind with label (handle 0: found by label).
inline XP11ObjectRecord record_of(uint32_t kind, const std::string &label, uint8_t priv = 0) {
  XP11ObjectRecord r;
  std::memset(&r, 0, sizeof(r));
  r.kind = kind;
  r.isPrivate = priv;
  std::snprintf(r.label, sizeof(r.label), "%s", label.c_str());
  r.labelLength = static_cast<uint32_t>(std::strlen(r.label));
  return r;
}

inline bytes bytes_of(const XP11Value &v) { return bytes(v.data, v.data + v.length); }

// Lowercase hex, for comparing with openssl's output.
inline std::string hex_of(const XP11Value &v) {
  static const char *d = "0123456789abcdef";
  std::string s;
  for (uint32_t i = 0; i < v.length; i++) {
    s += d[v.data[i] >> 4];
    s += d[v.data[i] & 15];
  }
  return s;
}

}  // namespace kvtest
