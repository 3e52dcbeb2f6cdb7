// OCSP fixtures of tests/data/ocsp/gen.sh, made once per build folder, and
// responders on loopback: processes the tests start and stop by their id.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/testutil.h"
#include "pki/ocsp.h"
#include "pki/store.h"

namespace ocsptest {

inline std::string dir() {
  static const std::string d = [] {
    std::string o = std::string(KV_BINARY_DIR) + "/testdata/ocsp";
    kvtest::must_run("mkdir -p " + std::string(KV_BINARY_DIR) + "/testdata && flock " + o +
                     ".lock sh -c '[ -f " + o + "/done ] || { rm -rf " + o + " && " +
                     KV_SOURCE_DIR + "/tests/data/ocsp/gen.sh " + o + " && touch " + o +
                     "/done; }'");
    return o;
  }();
  return d;
}

inline std::string file(const std::string &name) { return dir() + "/" + name; }
inline std::string text(const std::string &name) {
  return kvtest::text_of(kvtest::read_file(file(name)));
}

inline XHandle *decode(int type, const std::string &name, const char *password = nullptr) {
  std::string pem = text(name);
  XHandle *h = nullptr;
  EXPECT_EQ(XRC_OK, zmxCryptDecodeObject(&h, type, reinterpret_cast<const uint8_t *>(pem.data()),
                                         static_cast<uint32_t>(pem.size()), XFMT_TEXT_IN,
                                         const_cast<char *>(password)))
      << name;
  return h;
}

// A process whose first line of output names its port ("PORT n" from the
// peer script, "ACCEPT [::]:n PID=..." from openssl ocsp); stopped by its id.
struct Peer {
  pid_t pid = -1;
  int out = -1;
  int port = 0;

  explicit Peer(const std::vector<std::string> &argv) {
    const std::string cwd = dir();
    int p[2];
    if (pipe(p) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(p[1], 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      close(p[0]);
      std::vector<char *> args;
      for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
      args.push_back(nullptr);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(p[1]);
    out = p[0];
    std::string line;
    while (line.find('\n') == std::string::npos) {
      pollfd f = {out, POLLIN, 0};
      char c[256];
      ssize_t n = poll(&f, 1, 10000) == 1 ? read(out, c, sizeof(c)) : -1;
      if (n <= 0) break;
      line.append(c, static_cast<size_t>(n));
    }
    size_t at = line.find("PORT ");
    if (at != std::string::npos) port = std::atoi(line.c_str() + at + 5);
    at = line.find("]:");
    if (at != std::string::npos) port = std::atoi(line.c_str() + at + 2);
    EXPECT_GT(port, 0) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << ": " << line;
  }
  ~Peer() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
  }
  Peer(const Peer &) = delete;
  Peer &operator=(const Peer &) = delete;
  std::string url(const std::string &scheme = "http", const std::string &host = "127.0.0.1",
                  const std::string &path = "/") const {
    return scheme + "://" + host + ":" + std::to_string(port) + path;
  }
};

inline std::string peer_script() { return std::string(KV_SOURCE_DIR) + "/tests/data/ocsp/peer.py"; }

// openssl ocsp as the intermediate's responder, signed by rsigner.
inline std::vector<std::string> responder(const std::string &rsigner, const std::string &rkey,
                                          const std::vector<std::string> &extra = {}) {
  std::vector<std::string> a = {
      "openssl", "ocsp",      "-port",    "0",     "-index", "inter.db/index.txt",
      "-CA",     "inter.pem", "-rsigner", rsigner, "-rkey",  rkey};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

inline std::vector<std::string> peer(const std::vector<std::string> &args) {
  std::vector<std::string> a = {"python3", peer_script()};
  a.insert(a.end(), args.begin(), args.end());
  return a;
}

}  // namespace ocsptest
