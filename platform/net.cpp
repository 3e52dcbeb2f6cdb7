/*
 * Provides TCP connections on non-blocking sockets. Connecting resolves the host and tries its
 * addresses in turn under one deadline, an absolute time on the monotonic clock, so changes of the
 * wall clock do not move it. kv_send and kv_recv make one transfer and return kNetAgain when the
 * socket is not ready; kv_wait can then wait for it.
 */
#include "platform/net.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int64_t kv_now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int kv_wait(int fd, bool forWrite, int64_t deadlineMs) {
  for (;;) {
    int64_t left = deadlineMs - kv_now_ms();
    if (left <= 0) return 0;
    pollfd p = {fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    // The cap keeps the value within int; the loop covers the rest. With 150000 ms left it polls
    // for up to 60000, 60000 and 30000.
    int r = poll(&p, 1, static_cast<int>(left > 60000 ? 60000 : left));
    if (r > 0) return 1;  // errors and hang-ups show on the next call
    if (r < 0 && errno != EINTR) return -1;
  }
}

namespace {

// Connects one address; 0 with the socket, or -1.
int connect_one(const addrinfo *a, int64_t deadline) {
  int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
  if (fd < 0) return -1;
  int r = connect(fd, a->ai_addr, a->ai_addrlen);
  if (r != 0 && errno == EINPROGRESS && kv_wait(fd, true, deadline) == 1) {
    int err = 0;
    socklen_t len = sizeof(err);
    // Writable means the connect has ended, not that it succeeded; SO_ERROR tells which. After a
    // timeout r is still -1 and the socket is closed below.
    r = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0 ? 0 : -1;
  }
  if (r != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  return fd;
}

}  // namespace

xrc kv_tcp_connect(const char *host, uint16_t port, int32_t timeoutMs, int *fd) {
  ENSURE(host && *host && fd, XRC_BAD_ARG);
  // Taken before the lookup, so time spent resolving leaves less for connecting.
  int64_t deadline = kv_now_ms() + timeoutMs;
  char service[8];
  std::snprintf(service, sizeof(service), "%u", static_cast<unsigned>(port));
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo *list = nullptr;
  int g = getaddrinfo(host, service, &hints, &list);
  if (g != 0) return g == EAI_MEMORY ? XRC_NO_MEMORY : XRC_NET_RESOLVE;
  *fd = -1;
  for (const addrinfo *a = list; a && *fd < 0 && kv_now_ms() < deadline; a = a->ai_next)
    *fd = connect_one(a, deadline);
  freeaddrinfo(list);
  return *fd >= 0 ? XRC_OK : XRC_NET_CONNECT;
}

long kv_send(int fd, const void *p, size_t n) {
  for (;;) {
    // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE. Fewer than n bytes
    // may be sent.
    ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
    if (r >= 0) return static_cast<long>(r);
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? kNetAgain : kNetFailed;
  }
}

long kv_recv(int fd, void *p, size_t n) {
  for (;;) {
    ssize_t r = recv(fd, p, n, 0);
    // Zero means the peer has closed its side, when n is not zero.
    if (r >= 0) return static_cast<long>(r);
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? kNetAgain : kNetFailed;
  }
}

void kv_close(int fd) {
  if (fd >= 0) close(fd);
}

xrc kv_tcp_try(const char *host, int32_t port) {
  ENSURE(host, XRC_BAD_ARG);
  ENSURE(port >= 1 && port <= 65535, XRC_NET_CONNECT);
  // kv_tcp_connect leaves fd untouched when resolving fails; kv_close ignores the -1.
  int fd = -1;
  xrc rc = kv_tcp_connect(host, static_cast<uint16_t>(port), kTryConnectMs, &fd);
  kv_close(fd);
  if (rc == XRC_NET_RESOLVE) return XRC_NET_CONNECT;
  return rc == XRC_BAD_ARG ? XRC_NET_CONNECT : rc;  // an empty host resolves nowhere
}
