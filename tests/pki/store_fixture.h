// The three-level chain of tests/data/chain/gen.sh, made once per build
// folder (tests in parallel processes share it) and read as engine handles.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "common/testutil.h"
#include "pki/store.h"

namespace storetest {

inline std::string chain_dir() {
  static const std::string dir = [] {
    std::string d = std::string(KV_BINARY_DIR) + "/testdata/chain";
    kvtest::must_run("mkdir -p " + std::string(KV_BINARY_DIR) + "/testdata && flock " + d +
                     ".lock sh -c '[ -f " + d + "/done ] || { rm -rf " + d + " && " +
                     KV_SOURCE_DIR + "/tests/data/chain/gen.sh " + d + " && touch " + d +
                     "/done; }'");
    return d;
  }();
  return dir;
}

inline std::string chain_file(const std::string &name) { return chain_dir() + "/" + name; }

inline std::string chain_text(const std::string &name) {
  return kvtest::text_of(kvtest::read_file(chain_file(name)));
}

// A handle decoded from one of the chain's PEM files (type 1 or 3).
inline XHandle *chain_object(int type, const std::string &name) {
  std::string pem = chain_text(name);
  XHandle *h = nullptr;
  EXPECT_EQ(XRC_OK, zmxCryptDecodeObject(&h, type, reinterpret_cast<const uint8_t *>(pem.data()),
                                         static_cast<uint32_t>(pem.size()), XFMT_TEXT_IN, nullptr))
      << name;
  return h;
}

inline XHandle *load_store(const std::string &certs, const std::string &crls) {
  XHandle *s = nullptr;
  EXPECT_EQ(XRC_OK, zmxCryptLoadStore(&s, certs.c_str(), crls.c_str()));
  return s;
}

// Seconds since 1970 of a UTC date.
inline int32_t utc(int y, int mo, int d) {
  struct tm t = {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  return static_cast<int32_t>(timegm(&t));
}

}  // namespace storetest
