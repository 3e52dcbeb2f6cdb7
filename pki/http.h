// The engine's HTTP/1.0 client for OCSP: URL splitting, the POST request, the
// framing of the answer, and the exchange over TCP or TLS.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/xmem.h"
#include "platform/xrc.h"

// Limits of the exchange.
constexpr size_t kMaxUrl = 4096;                      // URL text, bytes
constexpr size_t kMaxHttpHeader = 16384;              // status line and headers, with CR LF CR LF
constexpr size_t kMaxHttpResponse = 4 * 1024 * 1024;  // everything received
constexpr int32_t kNetConnectMs = 10000;              // name resolution is the resolver's own
constexpr int32_t kNetExchangeMs = 10000;             // TLS handshake, send and receive together

struct XNetLimits {
  int32_t connectMs;
  int32_t exchangeMs;
};
constexpr XNetLimits kNetLimits = {kNetConnectMs, kNetExchangeMs};

// A split URL. host and path point into text, a copy the record owns.
struct XUrl {
  char *text;
  const char *host;  // without brackets for an IPv6 literal
  const char *path;  // "/" when the URL has none
  uint16_t port;
  bool tls;
  bool ipv6;  // host was written in brackets
};

// "http://", "https://" (either in any case) or no scheme (plain HTTP), then
// host, optionally ":port" (1-65535), optionally a path from the first '/'.
// 5005: null, empty host, longer than kMaxUrl, unbalanced brackets, or a
// control character, space or DEL in host or path; 5502: a port that is not
// a decimal number in 1-65535; 5002.
xrc zmx_url_split(const char *url, XUrl *out);
void zmx_url_free(XUrl *url);

// "POST path HTTP/1.0", "Host: host:port", the content type and length, an
// empty line, then body: one buffer sized from its parts.
xrc zmx_http_post_text(const XUrl *url, const char *contentType, const uint8_t *body,
                       uint32_t length, XBlob *out);

// Framing of an answer from the bytes received so far. The status line and
// headers are not interpreted, except Content-Length: when present, exactly
// that many body bytes end the answer; without it the peer's close does.
struct XHttpFrame {
  bool done;      // false: read on
  size_t bodyAt;  // with done: the body is [bodyAt, bodyAt + bodyLength)
  size_t bodyLength;
};
// closed: the peer has closed the connection. 5001: no CR LF CR LF within
// kMaxHttpHeader bytes or before the close, or a Content-Length that is not
// one decimal number; 5504: more than kMaxHttpResponse bytes (received or
// announced), or a close before the announced length.
xrc zmx_http_frame(const uint8_t *data, size_t n, bool closed, XHttpFrame *out);

// One POST and its answer's body (allocated; the caller frees it).
// 5501-5505 for the network (see platform/net.h and the TLS transport).
xrc zmCryptHttpExchange(const XUrl *url, const XNetLimits *limits, const char *contentType,
                        const uint8_t *body, uint32_t length, XBlob *answer);
