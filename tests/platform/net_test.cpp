// TCP connections with bounded waits, and the reachability test.
#include "platform/net.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// A listener on 127.0.0.1 with the given backlog; its port in *port.
int listener(int backlog, int *port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof(a);
  EXPECT_EQ(0, bind(fd, reinterpret_cast<sockaddr *>(&a), n));
  EXPECT_EQ(0, listen(fd, backlog));
  EXPECT_EQ(0, getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n));
  *port = ntohs(a.sin_port);
  return fd;
}

}  // namespace

TEST(Net, ReachabilityTest) {
  int port = 0;
  int fd = listener(8, &port);
  int closedPort = 0;
  close(listener(1, &closedPort));
  const std::string unresolvable = std::string(70, 'a') + ".example";
  static const struct {
    const char *name;
    const char *host;
    int32_t port;
    int32_t want;
  } kCases[] = {
      {"listening", "127.0.0.1", port, 0},
      {"by name", "localhost", port, 0},
      {"nothing listens", "127.0.0.1", closedPort, 5502},
      {"name does not resolve", unresolvable.c_str(), port, 5502},
      {"empty host", "", port, 5502},
      {"port 0", "127.0.0.1", 0, 5502},
      {"port 65536", "127.0.0.1", 65536 + port, 5502},  // never the low 16 bits
      {"negative port", "127.0.0.1", -1, 5502},
      {"no host", nullptr, port, 5005},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, kv_tcp_try(c.host, c.port));
  }
  close(fd);
}

TEST(Net, ConnectGivesUpInTime) {
  // A listener whose queue is full drops further handshakes: connect waits.
  int port = 0;
  int fd = listener(0, &port);
  std::vector<int> queued;
  bool stalled = false;
  for (int i = 0; i < 16 && !stalled; i++) {
    int s = -1;
    int64_t t = kv_now_ms();
    xrc rc = kv_tcp_connect("127.0.0.1", static_cast<uint16_t>(port), 300, &s);
    int64_t took = kv_now_ms() - t;
    if (rc == XRC_OK) {
      queued.push_back(s);
      continue;
    }
    EXPECT_EQ(XRC_NET_CONNECT, rc);
    EXPECT_GE(took, 250);
    EXPECT_LT(took, 1500);
    stalled = true;
  }
  EXPECT_TRUE(stalled);
  for (int s : queued) close(s);
  close(fd);
}
