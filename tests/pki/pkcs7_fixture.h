// Shared pieces of the PKCS#7 signing and enveloping tests: the chain's keys
// as handles, DER in and out of files, and the openssl checks.
#pragma once
#include <openssl/pkcs7.h>

#include <string>

#include "keys_testkit.h"
#include "store_fixture.h"

namespace p7test {

using kvkeys::Handle;
using kvtest::bytes;

// The private key of a chain certificate (name.key) as a software handle.
inline XHandle *chain_key(const std::string &name) {
  return kvkeys::wrap_private(kvkeys::read_private_pem(storetest::chain_file(name + ".key")));
}

inline bytes der_of(XHandle *p7) {
  XBlob der = {0, nullptr};
  EXPECT_EQ(XRC_OK, zmxCryptEncodeObject(p7, XH_PKCS7, &der, 0, nullptr));
  bytes b(der.data, der.data + der.length);
  zmxCryptFreeBlob(&der);
  return b;
}

inline PKCS7 *parse(const bytes &der) {
  const unsigned char *p = der.data();
  return d2i_PKCS7(nullptr, &p, static_cast<long>(der.size()));
}

// Content that a text-mode step would change: CR LF, lone LF, NUL bytes.
inline bytes binary_content(size_t n) {
  bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(i * 37 + 11);
  const char kLines[] = "line one\r\nline two\nthree\r\n";
  for (size_t i = 0; i < sizeof(kLines) - 1 && i < n; i++) b[i] = static_cast<uint8_t>(kLines[i]);
  if (n > 40) b[40] = 0;
  return b;
}

inline std::string q(const std::string &path) { return "'" + path + "'"; }

// Exit status of a command, its output (stdout and stderr) in *out.
inline int status(const std::string &cmd, std::string *out = nullptr) {
  return kvtest::run(cmd + " 2>&1", out);
}

}  // namespace p7test
