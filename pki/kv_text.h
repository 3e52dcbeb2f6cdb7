// Bounded reading of "key=value" items in name, general-name and criteria
// text. All pointer arithmetic on that text happens here.
#pragma once
#include <cctype>
#include <cstddef>
#include <cstring>

struct xtext {
  const char *p;
  size_t n;
};

inline xtext xtext_of(const char *s) { return {s ? s : "", s ? std::strlen(s) : 0}; }

// Takes the next item, up to sep or the end; false when nothing is left. A
// separator at the very end closes the last item and adds no empty one.
inline bool xtext_next(xtext *r, char sep, xtext *item) {
  if (r->n == 0) return false;
  const void *e = std::memchr(r->p, sep, r->n);
  size_t k = e ? static_cast<size_t>(static_cast<const char *>(e) - r->p) : r->n;
  *item = {r->p, k};
  r->p += k;
  r->n -= k;
  if (e) {
    r->p++;
    r->n--;
  }
  return true;
}

inline bool xtext_isspace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
inline bool xtext_isblank_crlf(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Strips characters that pred accepts from both ends.
inline xtext xtext_trim(xtext t, bool (*pred)(char)) {
  while (t.n && pred(t.p[0])) t.p++, t.n--;
  while (t.n && pred(t.p[t.n - 1])) t.n--;
  return t;
}

// Splits at the first '='; false when there is none.
inline bool xtext_split(xtext item, xtext *key, xtext *value) {
  const void *e = std::memchr(item.p, '=', item.n);
  if (!e) return false;
  size_t k = static_cast<size_t>(static_cast<const char *>(e) - item.p);
  *key = {item.p, k};
  *value = {item.p + k + 1, item.n - k - 1};
  return true;
}

inline bool xtext_eq(xtext t, const char *s) {
  size_t k = std::strlen(s);
  return t.n == k && std::memcmp(t.p, s, k) == 0;
}

// Copies t into buf (capacity cap) with a NUL; false when it does not fit.
inline bool xtext_copy(xtext t, char *buf, size_t cap) {
  if (t.n >= cap) return false;
  std::memcpy(buf, t.p, t.n);
  buf[t.n] = 0;
  return true;
}

// A "key=value" item shorter than max characters, split at the first '=':
// the key stripped of isspace, the value of what trim_value accepts, each
// copied with a NUL into a buffer of max bytes. False when the item is too
// long, holds no '=' or has an empty key.
inline bool xtext_item(xtext item, size_t max, bool (*trim_value)(char), char *key, char *value) {
  xtext k, v;
  if (item.n >= max || !xtext_split(item, &k, &v)) return false;
  k = xtext_trim(k, xtext_isspace);
  v = xtext_trim(v, trim_value);
  return k.n > 0 && xtext_copy(k, key, max) && xtext_copy(v, value, max);
}
