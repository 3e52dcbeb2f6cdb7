// Bounded reader over untrusted bytes. Every hand parser walks its input
// through these helpers; none of them reads outside [p, p + n).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

struct rd {
  const uint8_t *p;
  size_t n;
};

inline rd rd_of(const void *p, size_t n) { return rd{static_cast<const uint8_t *>(p), p ? n : 0}; }
inline bool rd_empty(const rd *r) { return r->n == 0; }

// The next byte, or -1 at the end.
inline int rd_peek(const rd *r) { return r->n ? r->p[0] : -1; }

inline bool rd_get(rd *r, uint8_t *c) {
  if (!r->n) return false;
  *c = r->p[0];
  r->p++;
  r->n--;
  return true;
}

inline bool rd_skip(rd *r, size_t k) {
  if (r->n < k) return false;
  r->p += k;
  r->n -= k;
  return true;
}

inline bool rd_take(rd *r, size_t k, rd *out) {
  if (r->n < k) return false;
  *out = rd{r->p, k};
  r->p += k;
  r->n -= k;
  return true;
}

// True when the input begins with the k bytes of s.
inline bool rd_prefix(const rd *r, const char *s, size_t k) {
  return r->n >= k && (k == 0 || std::memcmp(r->p, s, k) == 0);
}

// Index of the first c, or r->n when there is none.
inline size_t rd_find(const rd *r, uint8_t c) {
  const void *hit = r->n ? std::memchr(r->p, c, r->n) : nullptr;
  return hit ? static_cast<size_t>(static_cast<const uint8_t *>(hit) - r->p) : r->n;
}

inline bool rd_is_space(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Drops leading / trailing whitespace.
inline void rd_trim_front(rd *r) {
  while (r->n && rd_is_space(r->p[0])) rd_skip(r, 1);
}
inline void rd_trim_back(rd *r) {
  while (r->n && rd_is_space(r->p[r->n - 1])) r->n--;
}

// Splits off the next line without its CR LF (or LF); false at the end of
// the input or when the line is longer than max.
inline bool rd_line(rd *r, rd *line, size_t max) {
  if (!r->n) return false;
  size_t k = rd_find(r, '\n');
  size_t len = k;
  if (len && r->p[len - 1] == '\r') len--;
  if (len > max) return false;
  *line = rd{r->p, len};
  rd_skip(r, k < r->n ? k + 1 : k);
  return true;
}
