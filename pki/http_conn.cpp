// The exchange: a TCP connection, TLS over it for https (the peer's chain
// checked against the default trust store and its name against the URL's
// host, always), the POST written and the answer read, all waits bounded.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <cstring>
#include <mutex>

#include "pki/http.h"
#include "pki/libctx.h"
#include "platform/net.h"

namespace {

// A BIO over our socket that never raises SIGPIPE (the socket BIO writes
// with write()); the socket stays ours.
int sock_of(BIO *b) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(b))); }

int bio_write(BIO *b, const char *p, int n) {
  BIO_clear_retry_flags(b);
  long r = kv_send(sock_of(b), p, static_cast<size_t>(n));
  if (r == kNetAgain) BIO_set_retry_write(b);
  return r < 0 ? -1 : static_cast<int>(r);
}

int bio_read(BIO *b, char *p, int n) {
  BIO_clear_retry_flags(b);
  long r = kv_recv(sock_of(b), p, static_cast<size_t>(n));
  if (r == kNetAgain) BIO_set_retry_read(b);
  return r < 0 ? -1 : static_cast<int>(r);
}

long bio_ctrl(BIO *, int cmd, long, void *) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int bio_create(BIO *b) {
  BIO_set_init(b, 1);
  return 1;
}

BIO_METHOD *g_sock_method;
std::once_flag g_sock_once;

BIO *socket_bio(int fd) {
  std::call_once(g_sock_once, [] {
    BIO_METHOD *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "kv socket");
    if (m && BIO_meth_set_write(m, bio_write) && BIO_meth_set_read(m, bio_read) &&
        BIO_meth_set_ctrl(m, bio_ctrl) && BIO_meth_set_create(m, bio_create)) {
      g_sock_method = m;  // kept until the library is unloaded
    } else {
      BIO_meth_free(m);
    }
  });
  BIO *b = g_sock_method ? BIO_new(g_sock_method) : nullptr;
  if (b) BIO_set_data(b, reinterpret_cast<void *>(static_cast<intptr_t>(fd)));
  return b;
}

struct Conn {
  int fd = -1;
  SSL_CTX *ctx = nullptr;
  SSL *ssl = nullptr;
  bool up = false;  // handshake done
  int64_t deadline = 0;
};

void conn_close(Conn *c) {
  if (c->up) SSL_shutdown(c->ssl);  // one close_notify, not waited for
  SSL_free(c->ssl);
  SSL_CTX_free(c->ctx);
  kv_close(c->fd);
  ERR_clear_error();
}

// The client context: TLS 1.2 or later, the peer verified against the
// default paths (SSL_CERT_FILE and SSL_CERT_DIR override them).
SSL_CTX *client_ctx() {
  SSL_CTX *ctx = SSL_CTX_new_ex(zmx_work_libctx(), nullptr, TLS_client_method());
  if (!ctx) return nullptr;
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_default_verify_paths(ctx) != 1) {
    SSL_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

// The name the peer's certificate must carry: an IP address literal, or a
// DNS name (also sent as SNI).
bool expect_host(SSL *ssl, const char *host) {
  X509_VERIFY_PARAM *vp = SSL_get0_param(ssl);
  X509_VERIFY_PARAM_set_hostflags(vp, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (X509_VERIFY_PARAM_set1_ip_asc(vp, host) == 1) return true;
  ERR_clear_error();
  return X509_VERIFY_PARAM_set1_host(vp, host, 0) == 1 && SSL_set_tlsext_host_name(ssl, host) == 1;
}

// Waits as SSL asks; false when the deadline passed or the call failed.
bool tls_wait(Conn *c, int r) {
  int e = SSL_get_error(c->ssl, r);
  if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return false;
  return kv_wait(c->fd, e == SSL_ERROR_WANT_WRITE, c->deadline) == 1;
}

xrc tls_start(Conn *c, const char *host) {
  c->ssl = SSL_new(c->ctx);
  ENSURE(c->ssl, XRC_NO_MEMORY);
  BIO *b = socket_bio(c->fd);
  ENSURE(b, XRC_NO_MEMORY);
  SSL_set_bio(c->ssl, b, b);
  ENSURE(expect_host(c->ssl, host), XRC_NO_MEMORY);
  SSL_set_connect_state(c->ssl);
  for (;;) {
    int r = SSL_connect(c->ssl);
    if (r == 1) {
      c->up = true;
      return XRC_OK;
    }
    ENSURE(tls_wait(c, r), XRC_NET_SEND);  // refused peer, bad name, or stalled
  }
}

xrc send_all(Conn *c, const uint8_t *p, size_t n) {
  while (n > 0) {
    size_t step = n > 65536 ? 65536 : n;
    long r;
    if (c->ssl) {
      int w = SSL_write(c->ssl, p, static_cast<int>(step));
      if (w <= 0) {
        ENSURE(SSL_get_error(c->ssl, w) != SSL_ERROR_ZERO_RETURN, XRC_NET_SENT_NOTHING);
        ENSURE(tls_wait(c, w), XRC_NET_SEND);
        continue;
      }
      r = w;
    } else {
      r = kv_send(c->fd, p, step);
      ENSURE(r != 0, XRC_NET_SENT_NOTHING);
      ENSURE(r != kNetFailed, XRC_NET_SEND);
      if (r == kNetAgain) {
        ENSURE(kv_wait(c->fd, true, c->deadline) == 1, XRC_NET_SEND);
        continue;
      }
    }
    p += r;
    n -= static_cast<size_t>(r);
  }
  return XRC_OK;
}

// One read into [p, p + n): the count, 0 when the peer closed, or a code.
xrc read_some(Conn *c, uint8_t *p, size_t n, size_t *got) {
  for (;;) {
    if (c->ssl) {
      int r = SSL_read(c->ssl, p, static_cast<int>(n));
      if (r > 0) {
        *got = static_cast<size_t>(r);
        return XRC_OK;
      }
      if (SSL_get_error(c->ssl, r) == SSL_ERROR_ZERO_RETURN) {
        *got = 0;
        return XRC_OK;
      }
      ENSURE(tls_wait(c, r), XRC_NET_RECEIVE);
    } else {
      long r = kv_recv(c->fd, p, n);
      if (r >= 0) {
        *got = static_cast<size_t>(r);
        return XRC_OK;
      }
      ENSURE(r == kNetAgain && kv_wait(c->fd, false, c->deadline) == 1, XRC_NET_RECEIVE);
    }
  }
}

// Doubles the buffer, up to one byte past the response limit.
bool grow(uint8_t **buf, size_t *cap, size_t used) {
  size_t next = *cap * 2 > kMaxHttpResponse + 1 ? kMaxHttpResponse + 1 : *cap * 2;
  auto *b = static_cast<uint8_t *>(zmxCryptMalloc(static_cast<uint32_t>(next)));
  if (!b) return false;
  if (used) std::memcpy(b, *buf, used);
  zmxCryptFree(*buf);
  *buf = b;
  *cap = next;
  return true;
}

xrc read_answer(Conn *c, XBlob *answer) {
  size_t cap = 2048, used = 0;
  auto *buf = static_cast<uint8_t *>(zmxCryptMalloc(static_cast<uint32_t>(cap)));
  ENSURE(buf, XRC_NO_MEMORY);
  xrc rc = XRC_OK;
  XHttpFrame frame = {};
  bool closed = false;
  while (rc == XRC_OK && !frame.done) {
    if (used == cap && !grow(&buf, &cap, used)) {
      rc = XRC_NO_MEMORY;
      break;
    }
    size_t got = 0;
    rc = read_some(c, buf + used, cap - used, &got);
    if (rc != XRC_OK) break;
    closed = got == 0;
    used += got;
    rc = zmx_http_frame(buf, used, closed, &frame);
  }
  if (rc == XRC_OK) rc = xblob_put(answer, buf + frame.bodyAt, frame.bodyLength);
  zmxCryptFree(buf);
  return rc;
}

}  // namespace

xrc zmCryptHttpExchange(const XUrl *url, const XNetLimits *limits, const char *contentType,
                        const uint8_t *body, uint32_t length, XBlob *answer) {
  ENSURE(url && url->host && limits && answer, XRC_BAD_ARG);
  XBlob request = {0, nullptr};
  TRY(zmx_http_post_text(url, contentType, body, length, &request));
  Conn c;
  // The trust store is read before the clock starts: only network waits count.
  if (url->tls && !(c.ctx = client_ctx())) {
    zmxCryptFreeBlob(&request);
    ERR_clear_error();
    return XRC_NO_MEMORY;
  }
  xrc rc = kv_tcp_connect(url->host, url->port, limits->connectMs, &c.fd);
  c.deadline = kv_now_ms() + limits->exchangeMs;
  if (rc == XRC_OK && url->tls) rc = tls_start(&c, url->host);
  if (rc == XRC_OK) rc = send_all(&c, request.data, request.length);
  if (rc == XRC_OK) rc = read_answer(&c, answer);
  conn_close(&c);
  zmxCryptFreeBlob(&request);
  return rc;
}
