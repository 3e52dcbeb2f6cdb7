// Base64 with 64-character lines and LF line ends.
#include <cstring>

#include "pki/rd.h"
#include "pki/textcodec.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kBad = 0xFF;
constexpr size_t kLine = 64;

struct Reverse {
  uint8_t v[256];
  constexpr Reverse() : v() {
    for (int i = 0; i < 256; i++) v[i] = kBad;
    for (int i = 0; i < 64; i++) v[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  }
};
constexpr Reverse kReverse;

// Base64 characters (no line ends) of n bytes.
size_t quad_chars(size_t n) { return 4 * ((n + 2) / 3); }

}  // namespace

size_t kv_b64_encoded_size(size_t n) {
  size_t q = quad_chars(n);
  return q + (q + kLine - 1) / kLine;
}

void kv_b64_encode_into(const uint8_t *data, size_t n, char *dst) {
  size_t at = 0, col = 0;
  for (size_t i = 0; i < n; i += 3) {
    if (col == kLine) {
      dst[at++] = '\n';
      col = 0;
    }
    size_t left = n - i;
    uint32_t v = static_cast<uint32_t>(data[i]) << 16;
    if (left > 1) v |= static_cast<uint32_t>(data[i + 1]) << 8;
    if (left > 2) v |= data[i + 2];
    dst[at++] = kAlphabet[(v >> 18) & 63];
    dst[at++] = kAlphabet[(v >> 12) & 63];
    dst[at++] = left > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    dst[at++] = left > 2 ? kAlphabet[v & 63] : '=';
    col += 4;
  }
  if (n) dst[at] = '\n';
}

xrc zmxCryptBase64Encode(const uint8_t *data, int32_t n, uint8_t **outData, int32_t *outLength) {
  if (!outData || !outLength || n < 0 || (!data && n)) return XRC_BAD_ARG;
  size_t s = kv_b64_encoded_size(static_cast<size_t>(n));
  if (s + 1 > INT32_MAX) return XRC_NO_MEMORY;
  if (!*outData) {
    auto *p = static_cast<uint8_t *>(zmxCryptMalloc(static_cast<uint32_t>(s + 1)));
    if (!p) return XRC_NO_MEMORY;
    std::memset(p, 0, s + 1);
    kv_b64_encode_into(data, static_cast<size_t>(n), reinterpret_cast<char *>(p));
    *outData = p;
  } else {
    if (*outLength < 0 || static_cast<size_t>(*outLength) < s) {
      *outLength = static_cast<int32_t>(s);
      return XRC_BUFFER_TOO_SMALL;
    }
    kv_b64_encode_into(data, static_cast<size_t>(n), reinterpret_cast<char *>(*outData));
  }
  *outLength = static_cast<int32_t>(s);
  return XRC_OK;
}

namespace {

// Counts: "=" at the very end, and characters that are not line ends.
void measure(rd text, size_t *pads, size_t *chars) {
  size_t p = 0;
  while (p < text.n && text.p[text.n - 1 - p] == '=') p++;
  size_t ends = 0;
  for (size_t i = 0; i < text.n; i++) ends += (text.p[i] == '\n' || text.p[i] == '\r');
  *pads = p;
  *chars = text.n - ends;
}

// After the first "=": only pads and line ends may follow, and the pads must
// close the quartet (two or three data characters, at most two pads).
bool pads_close_group(rd rest, size_t group) {
  size_t pads = 1;
  uint8_t c;
  while (rd_get(&rest, &c)) {
    if (c == '=')
      pads++;
    else if (c != '\n' && c != '\r')
      return false;
  }
  return group >= 2 && pads <= 2 && group + pads == 4;
}

// Walks the text, writing at most cap bytes to dst.
xrc walk(rd text, uint8_t *dst, size_t cap, size_t *produced) {
  uint32_t acc = 0;
  size_t group = 0, at = 0;
  bool padded = false;
  uint8_t c;
  while (rd_get(&text, &c)) {
    if (c == 0) break;
    if (c == '\n' || c == '\r') continue;
    if (c == '=') {
      if (!pads_close_group(text, group)) return XRC_BAD_BASE64;
      padded = true;
      break;
    }
    uint8_t v = kReverse.v[c == ' ' ? '+' : c];
    if (v == kBad) return XRC_BAD_BASE64;
    acc = (acc << 6) | v;
    if (++group == 4) {
      if (cap - at < 3) return XRC_BAD_BASE64;
      dst[at++] = static_cast<uint8_t>(acc >> 16);
      dst[at++] = static_cast<uint8_t>(acc >> 8);
      dst[at++] = static_cast<uint8_t>(acc);
      group = 0, acc = 0;
    }
  }
  if (padded) {
    size_t k = group - 1;  // 2 data characters give 1 byte, 3 give 2
    if (cap - at < k) return XRC_BAD_BASE64;
    acc <<= 6 * (4 - group);
    dst[at++] = static_cast<uint8_t>(acc >> 16);
    if (k == 2) dst[at++] = static_cast<uint8_t>(acc >> 8);
  } else if (group != 0) {
    return XRC_BAD_BASE64;
  }
  *produced = at;
  return XRC_OK;
}

}  // namespace

xrc kv_b64_decode(const char *text, size_t n, uint8_t **outData, size_t cap, size_t *outLength,
                  size_t *needed) {
  if (!text && n) return XRC_BAD_ARG;
  rd in = rd_of(text, n);
  size_t pads, chars;
  measure(in, &pads, &chars);
  if (chars % 4 != 0 || pads > 2) return XRC_BAD_BASE64;
  size_t need = 3 * (chars / 4) - pads;
  uint8_t *buf = *outData;
  if (!buf) {
    if (need + 1 > UINT32_MAX) return XRC_NO_MEMORY;
    buf = static_cast<uint8_t *>(zmxCryptMalloc(static_cast<uint32_t>(need + 1)));
    if (!buf) return XRC_NO_MEMORY;
    std::memset(buf, 0, need + 1);
    cap = need;
  } else if (cap < need) {
    *needed = need;
    return XRC_BUFFER_TOO_SMALL;
  }
  size_t produced = 0;
  xrc rc = walk(in, buf, cap, &produced);
  if (rc != XRC_OK) {
    if (buf != *outData) zmxCryptFreeSecret(buf, need + 1);
    return rc;
  }
  *outData = buf;
  *outLength = produced;
  return XRC_OK;
}

xrc zmxCryptBase64Decode(const char *text, int32_t n, uint8_t **outData, int32_t *outLength) {
  if (!outData || !outLength || n < 0) return XRC_BAD_ARG;
  size_t cap = 0;
  if (*outData) {
    if (*outLength < 0) return XRC_BAD_ARG;
    cap = static_cast<size_t>(*outLength);
  }
  size_t got = 0, needed = 0;
  xrc rc = kv_b64_decode(text, static_cast<size_t>(n), outData, cap, &got, &needed);
  if (rc == XRC_BUFFER_TOO_SMALL) *outLength = static_cast<int32_t>(needed);
  if (rc == XRC_OK) *outLength = static_cast<int32_t>(got);
  return rc;
}
