// Helpers of the symmetric-cipher tests: key handles and whole messages run
// through the Init, Update and Final steps in chunks.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "common/testutil.h"
#include "pki/cipher.h"

namespace kvsym {

using kvtest::bytes;

// Owns an engine handle.
struct Handle {
  XHandle *h = nullptr;
  explicit Handle(XHandle *x) : h(x) {}
  ~Handle() { zmxCryptFreeHandle(h); }
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  operator XHandle *() const { return h; }
};

inline std::string hex(const uint8_t *p, size_t n) {
  static const char *d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}
inline std::string hex(const bytes &b) { return hex(b.data(), b.size()); }

inline bytes unhex(const std::string &s) {
  bytes b;
  for (size_t i = 0; i + 1 < s.size(); i += 2)
    b.push_back(static_cast<uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
  return b;
}

// A key, or null with the code in *rc.
inline XHandle *make_key(uint32_t alg, const char *password, const bytes &salt, uint32_t iterations,
                         uint32_t flags, xrc *rc = nullptr) {
  XHandle *h = nullptr;
  xrc r = zmxCryptGenerateKey(alg, password, salt.empty() ? nullptr : salt.data(),
                              static_cast<uint32_t>(salt.size()), iterations, flags, &h);
  if (rc) *rc = r;
  return r == XRC_OK ? h : nullptr;
}

inline const XSymKey &sym(XHandle *h) { return *static_cast<const XSymKey *>(h->object); }
inline bytes key_bytes(XHandle *h) { return bytes(sym(h).key, sym(h).key + sym(h).keyLength); }
inline bytes iv_bytes(XHandle *h) { return bytes(sym(h).iv, sym(h).iv + sym(h).ivLength); }

// One message through the engine's cores, in Update calls of chunk bytes;
// stops at the first failing step and returns its code.
inline xrc run_message(XHandle *h, bool encrypt, const bytes &in, size_t chunk, bytes *out,
                       uint32_t flags = 0, const uint8_t *iv = nullptr) {
  out->clear();
  TRY(encrypt ? zmxCryptEncryptInit(h, iv, flags) : zmxCryptDecryptInit(h, iv, flags));
  if (chunk == 0) chunk = 1;
  for (size_t at = 0; at < in.size(); at += chunk) {
    size_t n = std::min(chunk, in.size() - at);
    bytes buf(n + kSymMaxBlock);
    uint32_t w = 0;
    auto len = static_cast<uint32_t>(n);
    TRY(encrypt ? zmxCryptEncryptUpdate(h, in.data() + at, len, buf.data(), &w)
                : zmxCryptDecryptUpdate(h, in.data() + at, len, buf.data(), &w));
    out->insert(out->end(), buf.begin(), buf.begin() + w);
  }
  uint8_t last[kSymMaxBlock];
  uint32_t w = 0;
  TRY(encrypt ? zmxCryptEncryptFinal(h, last, &w, flags)
              : zmxCryptDecryptFinal(h, last, &w, flags));
  out->insert(out->end(), last, last + w);
  return XRC_OK;
}

// Bytes 0, 1, 2, ... of a given length.
inline bytes counting(size_t n) {
  bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(i * 7 + 3);
  return b;
}

}  // namespace kvsym
