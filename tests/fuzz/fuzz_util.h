// Small helpers shared by the fuzz targets.
#pragma once
#include <openssl/err.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pki/xhandle.h"
#include "platform/xmem.h"

namespace kvfuzz {

// An invariant that must hold: a failure is a finding.
inline void check(bool ok) {
  if (!ok) __builtin_trap();
}

// Reads the input front to back; what is asked past the end reads as zero.
struct Input {
  const uint8_t *p;
  size_t n;

  uint8_t byte() {
    if (!n) return 0;
    n--;
    return *p++;
  }
  // Up to k bytes.
  std::vector<uint8_t> take(size_t k) {
    if (k > n) k = n;
    std::vector<uint8_t> out(p, p + k);
    p += k;
    n -= k;
    return out;
  }
  // Bytes up to the next sep (dropped) or the end, as a C string: a NUL in
  // the input ends the text there, as it would for any caller.
  std::string field(uint8_t sep) {
    size_t k = 0;
    while (k < n && p[k] != sep) k++;
    std::string s(reinterpret_cast<const char *>(p), k);
    p += k;
    n -= k;
    if (n) p++, n--;
    return std::string(s.c_str());
  }
  std::string rest() { return field(0); }
};

}  // namespace kvfuzz

// Each target defines fuzz_one. The entry point then empties OpenSSL's error
// queue: entries left there hold allocations that look like growth to the
// leak check, which would then run after every input.
void fuzz_one(kvfuzz::Input in);

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  zmCryptLibraryInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_one(kvfuzz::Input{data, size});
  ERR_clear_error();
  return 0;
}
