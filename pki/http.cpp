// URL splitting, the request text and the framing of answers.
#include "pki/http.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "pki/rd.h"

namespace {

// Bytes that may stand in a host or a path: no controls, space or DEL.
bool url_clean(rd r) {
  uint8_t c;
  while (rd_get(&r, &c))
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

// A decimal port in 1-65535.
bool port_of(rd r, uint16_t *port) {
  // Five digits keep v at 99999 or less, so it cannot overflow. An empty text, as after "host:",
  // is refused; leading zeros pass, so "00080" is 80.
  if (r.n == 0 || r.n > 5) return false;
  uint32_t v = 0;
  uint8_t c;
  while (rd_get(&r, &c)) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > 65535) return false;
  *port = static_cast<uint16_t>(v);
  return true;
}

// host and port of an authority; port stays as it is when none is written.
xrc split_authority(rd a, rd *host, uint16_t *port, bool *ipv6) {
  rd portText = {nullptr, 0};
  bool hasPort = false;
  *ipv6 = rd_peek(&a) == '[';
  if (*ipv6) {
    rd_skip(&a, 1);
    size_t close = rd_find(&a, ']');
    // A missing ']' leaves close at the remaining length, so "[::1" is refused here.
    ENSURE(close < a.n, XRC_BAD_ARG);
    rd_take(&a, close, host);
    rd_skip(&a, 1);
    if (!rd_empty(&a)) {
      ENSURE(rd_peek(&a) == ':', XRC_BAD_ARG);
      rd_skip(&a, 1);
      portText = a;
      hasPort = true;
    }
  } else {
    // The cut is at the first colon, so an IPv6 literal without brackets fails: "::1" leaves an
    // empty host.
    size_t colon = rd_find(&a, ':');
    rd_take(&a, colon, host);
    if (!rd_empty(&a)) {
      rd_skip(&a, 1);
      portText = a;
      hasPort = true;
    }
  }
  ENSURE(host->n > 0 && url_clean(*host), XRC_BAD_ARG);
  // port already holds the scheme's default from zmx_url_split, so it changes only when a port was
  // written.
  if (hasPort) ENSURE(port_of(portText, port), XRC_NET_CONNECT);
  return XRC_OK;
}

}  // namespace

xrc zmx_url_split(const char *url, XUrl *out) {
  ENSURE(url && out, XRC_BAD_ARG);
  *out = XUrl{};
  // Looking one byte past the limit tells a text of exactly kMaxUrl bytes from a longer one
  // without scanning all of it.
  size_t n = strnlen(url, kMaxUrl + 1);
  ENSURE(n > 0 && n <= kMaxUrl, XRC_BAD_ARG);
  rd r = rd_of(url, n);
  bool tls = false;
  if (n >= 8 && strncasecmp(url, "https://", 8) == 0) {
    tls = true;
    rd_skip(&r, 8);
  } else if (n >= 7 && strncasecmp(url, "http://", 7) == 0) {
    rd_skip(&r, 7);
  }
  rd authority = {nullptr, 0};
  rd_take(&r, rd_find(&r, '/'), &authority);
  rd host = {nullptr, 0};
  uint16_t port = tls ? 443 : 80;
  bool ipv6 = false;
  TRY(split_authority(authority, &host, &port, &ipv6));
  ENSURE(url_clean(r), XRC_BAD_ARG);  // the path, from its '/'
  // host NUL path NUL, with "/" for an empty path.
  auto *text = static_cast<char *>(zmxCryptMalloc(static_cast<uint32_t>(host.n + r.n + 3)));
  ENSURE(text, XRC_NO_MEMORY);
  std::memcpy(text, host.p, host.n);
  text[host.n] = 0;
  // For host "h" and no path the block is 4 bytes: h, NUL, '/', NUL. The third extra byte is the
  // one that slash needs.
  char *path = text + host.n + 1;
  if (r.n)
    std::memcpy(path, r.p, r.n);
  else
    path[0] = '/';
  path[r.n ? r.n : 1] = 0;
  *out = XUrl{text, text, path, port, tls, ipv6};
  return XRC_OK;
}

void zmx_url_free(XUrl *url) {
  if (!url) return;
  zmxCryptFree(url->text);
  *url = XUrl{};
}

xrc zmx_http_post_text(const XUrl *url, const char *contentType, const uint8_t *body,
                       uint32_t length, XBlob *out) {
  ENSURE(url && url->host && url->path && contentType && out && (body || !length), XRC_BAD_ARG);
  static const char kFormat[] =
      "POST %s HTTP/1.0\r\nHost: %s%s%s:%u\r\nContent-Type: %s\r\nContent-Length: %u\r\n\r\n";
  const char *open = url->ipv6 ? "[" : "", *close = url->ipv6 ? "]" : "";
  // This pass only measures; the second writes the same text, so both calls must keep the same
  // arguments in the same order.
  int h = std::snprintf(nullptr, 0, kFormat, url->path, open, url->host, close,
                        static_cast<unsigned>(url->port), contentType, length);
  // The sum is taken in 64 bits and kept under UINT32_MAX so that total + 1 cannot wrap to 0.
  ENSURE(h > 0 && static_cast<uint64_t>(h) + length < UINT32_MAX, XRC_NO_MEMORY);
  auto total = static_cast<uint32_t>(h) + length;
  auto *buf = static_cast<uint8_t *>(zmxCryptMalloc(total + 1));
  ENSURE(buf, XRC_NO_MEMORY);
  std::snprintf(reinterpret_cast<char *>(buf), static_cast<size_t>(h) + 1, kFormat, url->path, open,
                url->host, close, static_cast<unsigned>(url->port), contentType, length);
  // The body overwrites the NUL that snprintf left at buf[h]; the extra byte allocated gives that
  // NUL room when there is no body.
  if (length) std::memcpy(buf + h, body, length);
  *out = XBlob{total, buf};
  return XRC_OK;
}

namespace {

// Offset just past the first CR LF CR LF in r, or 0.
size_t header_end(rd r) {
  rd rest = r;
  for (;;) {
    rd_skip(&rest, rd_find(&rest, '\r'));
    if (rd_empty(&rest)) return 0;
    // For "A", CR LF CR LF, "B", r.n is 6 and rest.n is 5, so 6 - 5 + 4 = 5, the offset of B. A
    // match gives at least 4, which leaves 0 free to mean none.
    if (rd_prefix(&rest, "\r\n\r\n", 4)) return r.n - rest.n + 4;
    rd_skip(&rest, 1);
  }
}

bool header_is(rd line, const char *name) {
  size_t k = std::strlen(name);
  // The length test comes first so that p[k] lies inside the line. The colon must follow the name
  // directly.
  return line.n > k && line.p[k] == ':' &&
         strncasecmp(reinterpret_cast<const char *>(line.p), name, k) == 0;
}

// Content-Length of the header block: -1 when absent, -2 when it is not
// one decimal number (several equal ones pass), else the value, which may
// exceed any limit.
int64_t content_length(rd headers) {
  int64_t found = -1;
  rd line;
  rd_line(&headers, &line, kMaxHttpHeader);  // the status line
  while (rd_line(&headers, &line, kMaxHttpHeader)) {
    if (!header_is(line, "Content-Length")) continue;
    rd_skip(&line, std::strlen("Content-Length") + 1);
    rd_trim_front(&line);
    rd_trim_back(&line);
    // At most 15 digits keep v below 10^15, well inside int64_t.
    if (line.n == 0 || line.n > 15) return -2;
    int64_t v = 0;
    uint8_t c;
    while (rd_get(&line, &c)) {
      if (c < '0' || c > '9') return -2;
      v = v * 10 + (c - '0');
    }
    if (found >= 0 && found != v) return -2;
    found = v;
  }
  return found;
}

}  // namespace

// Keeps no state between calls: pass all bytes received so far each time. XRC_OK with done false
// means the answer is still incomplete.
xrc zmx_http_frame(const uint8_t *data, size_t n, bool closed, XHttpFrame *out) {
  ENSURE(out && (data || !n), XRC_BAD_ARG);
  *out = XHttpFrame{};
  ENSURE(n <= kMaxHttpResponse, XRC_NET_RECEIVE);
  rd all = rd_of(data, n);
  rd head = rd_of(data, n < kMaxHttpHeader ? n : kMaxHttpHeader);
  size_t end = header_end(head);
  if (!end) {
    ENSURE(!closed && n < kMaxHttpHeader, XRC_GENERAL);
    return XRC_OK;
  }
  // Cutting 2 bytes drops the empty line's CR LF but keeps the one that ends the last header.
  int64_t announced = content_length(rd_of(data, end - 2));
  ENSURE(announced != -2, XRC_GENERAL);
  if (announced < 0) {  // the close ends the body
    if (closed) *out = XHttpFrame{true, end, all.n - end};
    return XRC_OK;
  }
  // end is at most kMaxHttpHeader, so the subtraction cannot wrap. The limit covers headers and
  // body together.
  ENSURE(static_cast<uint64_t>(announced) <= kMaxHttpResponse - end, XRC_NET_RECEIVE);
  auto want = static_cast<size_t>(announced);
  if (all.n - end >= want) {
    *out = XHttpFrame{true, end, want};
    return XRC_OK;
  }
  ENSURE(!closed, XRC_NET_RECEIVE);
  return XRC_OK;
}
