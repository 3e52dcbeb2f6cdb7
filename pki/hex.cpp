// Hexadecimal text to bytes.
#include <cstring>

#include "pki/rd.h"
#include "pki/textcodec.h"

namespace {

// 0-15, or -1 for a character that is not a hexadecimal digit.
int nibble(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads two digits; -1 when either is not one.
int pair(rd *r) {
  uint8_t hi, lo;
  // Running out of input also gives -1, which no valid pair can equal, since those span 0 to 255.
  if (!rd_get(r, &hi) || !rd_get(r, &lo)) return -1;
  int h = nibble(hi), l = nibble(lo);
  // For "4A", h is 4 and l is 10, giving 64 | 10 = 74.
  return h < 0 || l < 0 ? -1 : (h << 4) | l;
}

}  // namespace

xrc zmxCryptHexDecode(const char *text, int32_t n, uint8_t **outData, uint32_t *outLength) {
  if (!outData || !outLength) return XRC_BAD_ARG;
  if (!text || n < 0 || n % 2) return XRC_BAD_HEX;
  uint32_t k = static_cast<uint32_t>(n) / 2;
  auto *buf = static_cast<uint8_t *>(zmxCryptMalloc(k + 1));
  if (!buf) return XRC_NO_MEMORY;
  // The extra byte stays zero, so a terminator that outLength does not count follows the result.
  std::memset(buf, 0, k + 1);
  rd in = rd_of(text, static_cast<size_t>(n));
  for (uint32_t i = 0; i < k; i++) {
    int v = pair(&in);
    if (v < 0) {
      zmxCryptFree(buf);
      *outData = nullptr;
      *outLength = 0;
      return XRC_BAD_HEX;
    }
    buf[i] = static_cast<uint8_t>(v);
  }
  *outData = buf;
  *outLength = k;
  return XRC_OK;
}

// Takes an odd digit count too: the first digit then stands alone, so "ABC" needs 2 bytes and
// gives 0x0A, 0xBC. Returns the byte count, -1 when out is null or too small, -2 for bad text;
// after -2, out may already hold leading bytes.
int32_t zmxCryptHexToBytes(const char *text, int32_t n, uint8_t *out, int32_t capacity) {
  if (n < 0 || (!text && n)) return -2;
  int32_t need = n / 2 + n % 2;
  if (need > capacity) return -1;
  if (need && !out) return -1;
  rd in = rd_of(text, static_cast<size_t>(n));
  int32_t at = 0;
  if (n % 2) {
    uint8_t c = 0;
    int v = rd_get(&in, &c) ? nibble(c) : -1;
    if (v < 0) return -2;
    out[at++] = static_cast<uint8_t>(v);
  }
  while (at < need) {
    int v = pair(&in);
    if (v < 0) return -2;
    out[at++] = static_cast<uint8_t>(v);
  }
  return need;
}
