// TCP sockets: the stand-in for WinSock. Sockets are non-blocking and
// close-on-exec; every wait has a deadline on the monotonic clock.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/xrc.h"

// Milliseconds of the monotonic clock.
int64_t kv_now_ms();

// Resolves host (IPv4 and IPv6, any address it has) and connects to port,
// trying the addresses in turn until one answers or timeoutMs has passed.
// 5501 when the name does not resolve; 5502 when every address refused or
// the time ran out. The socket has TCP_NODELAY set.
xrc kv_tcp_connect(const char *host, uint16_t port, int32_t timeoutMs, int *fd);

// Waits until fd can be read (or written) or the deadline passes: 1 ready,
// 0 timed out, -1 failed.
int kv_wait(int fd, bool forWrite, int64_t deadlineMs);

// One send or receive that never raises SIGPIPE: the byte count, 0 when the
// peer has closed (receive), kNetAgain when it would block, kNetFailed on
// any other error.
constexpr long kNetAgain = -1;
constexpr long kNetFailed = -2;
long kv_send(int fd, const void *p, size_t n);
long kv_recv(int fd, void *p, size_t n);

void kv_close(int fd);

// The reachability test: 0 when a TCP connection to host and port opens
// within kTryConnectMs, 5502 when it does not (the name not resolving and
// ports outside 1-65535 included), 5005 without a host.
constexpr int32_t kTryConnectMs = 10000;
xrc kv_tcp_try(const char *host, int32_t port);
