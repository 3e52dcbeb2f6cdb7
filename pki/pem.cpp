// PEM armour: "-----BEGIN label-----", Base64 body, "-----END label-----".
#include <cstring>

#include "pki/rd.h"
#include "pki/textcodec.h"

namespace {

const char kBegin[] = "-----BEGIN ";
const char kEnd[] = "-----END ";
const char kDashes[] = "-----";
constexpr size_t kBeginLen = sizeof(kBegin) - 1;  // 11
constexpr size_t kEndLen = sizeof(kEnd) - 1;      // 9
constexpr size_t kDashLen = sizeof(kDashes) - 1;  // 5

size_t put(char *dst, size_t at, const char *s, size_t k) {
  std::memcpy(dst + at, s, k);
  return at + k;
}

// Writes the armoured text (total characters) into dst; no NUL.
void write_armoured(const uint8_t *data, size_t n, const char *label, size_t l, char *dst) {
  size_t at = put(dst, 0, kBegin, kBeginLen);
  at = put(dst, at, label, l);
  at = put(dst, at, kDashes, kDashLen);
  dst[at++] = '\n';
  kv_b64_encode_into(data, n, dst + at);
  at += kv_b64_encoded_size(n);
  at = put(dst, at, kEnd, kEndLen);
  at = put(dst, at, label, l);
  at = put(dst, at, kDashes, kDashLen);
  dst[at] = '\n';
}

}  // namespace

xrc zmxCryptPEMEncode(const uint8_t *data, uint32_t n, XBlob *out, const char *label) {
  if (!out || (!data && n)) return XRC_BAD_ARG;
  size_t l = label ? std::strlen(label) : 0;
  size_t s = kv_b64_encoded_size(n);
  size_t total = l ? s + 2 * l + 32 : s;
  if (total + 1 > UINT32_MAX) return XRC_NO_MEMORY;
  char *dst;
  if (!out->data) {
    dst = static_cast<char *>(zmxCryptMalloc(static_cast<uint32_t>(total + 1)));
    if (!dst) return XRC_NO_MEMORY;
    dst[total] = 0;
  } else if (out->length < total) {
    out->length = static_cast<uint32_t>(total);
    return XRC_BUFFER_TOO_SMALL;
  } else {
    dst = reinterpret_cast<char *>(out->data);
  }
  if (l)
    write_armoured(data, n, label, l, dst);
  else
    kv_b64_encode_into(data, n, dst);
  out->data = reinterpret_cast<uint8_t *>(dst);
  out->length = static_cast<uint32_t>(total);
  return XRC_OK;
}

namespace {

// True when text begins with marker + item + "-----".
bool has_marker(const rd *text, const char *marker, size_t mlen, rd item) {
  if (text->n < mlen + item.n + kDashLen) return false;
  rd t = *text;
  return rd_prefix(&t, marker, mlen) && rd_skip(&t, mlen) &&
         rd_prefix(&t, reinterpret_cast<const char *>(item.p), item.n) && rd_skip(&t, item.n) &&
         rd_prefix(&t, kDashes, kDashLen);
}

// Next item of the label list; false when the walk is over.
bool next_label(rd *list, rd *item) {
  if (rd_empty(list)) return false;
  size_t k = rd_find(list, ';');
  rd_take(list, k, item);
  if (!rd_empty(list)) rd_skip(list, 1);  // the ';'
  return true;
}

// Finds the first label whose BEGIN marker starts the text. total is the
// length of the whole input, leading blanks included, as the length test
// counts them. 5045 for a label that is too long; *found stays false when
// none matches.
xrc match_label(const rd *text, size_t total, const char *labels, rd *found_item, bool *found) {
  rd list = rd_of(labels, std::strlen(labels));
  rd item;
  *found = false;
  while (next_label(&list, &item)) {
    if (item.n > kMaxPemLabel) return XRC_BAD_ENCODING;
    // Longer than both markers; the marker itself is compared within text.
    if (total > (item.n + 14) + (item.n + 16) && has_marker(text, kBegin, kBeginLen, item)) {
      *found_item = item;
      *found = true;
      return XRC_OK;
    }
  }
  return XRC_OK;
}

// The body between the BEGIN marker of item and the matching END marker.
xrc armoured_body(rd text, rd item, rd *body) {
  rd_skip(&text, kBeginLen + item.n + kDashLen);
  rd_trim_front(&text);
  if (text.n <= 1) return XRC_BAD_ENCODING;
  rd head = {text.p, text.n - 1};  // the last character is never a '-' start
  size_t dash = rd_find(&head, '-');
  if (dash == head.n) return XRC_BAD_ENCODING;
  rd end = {text.p + dash, text.n - dash};
  if (!has_marker(&end, kEnd, kEndLen, item)) return XRC_BAD_ENCODING;
  *body = rd{text.p, dash};
  return XRC_OK;
}

}  // namespace

xrc zmxCryptPEMDecode(const char *text, uint32_t n, XBlob *out, const char *labels) {
  if (!out || (!text && n)) return XRC_BAD_ARG;
  rd in = rd_of(text, n);
  rd_trim_front(&in);
  rd body = in;
  if (labels && *labels && rd_peek(&in) == '-') {
    rd item;
    bool found;
    TRY(match_label(&in, n, labels, &item, &found));
    if (found) TRY(armoured_body(in, item, &body));
  }
  rd_trim_back(&body);
  uint8_t *data = out->data;
  size_t got = 0, needed = 0;
  xrc rc = kv_b64_decode(reinterpret_cast<const char *>(body.p), body.n, &data,
                         out->data ? out->length : 0, &got, &needed);
  if (rc == XRC_BUFFER_TOO_SMALL) out->length = static_cast<uint32_t>(needed);
  if (rc != XRC_OK) return rc;
  out->data = data;
  out->length = static_cast<uint32_t>(got);
  return XRC_OK;
}
