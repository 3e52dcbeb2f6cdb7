// OCSP status queries against responders on loopback: `openssl ocsp -port`
// (also the oracle, as `openssl ocsp -url`), the odd peers of
// tests/data/ocsp/peer.py and a TLS front.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>

#include "ocsp_fixture.h"
#include "pki/certs.h"

using namespace ocsptest;

namespace {

// Sends real OCSP queries over loopback and compares the returned code with the expected one. A
// test starts a Peer, either an openssl responder or a scripted one, and passes its URL to query,
// which decodes the leaf and an optional responder certificate and runs the check against the
// fixture's store of CA certificates. Where openssl can act as a client too, its printed verdict
// confirms ours. Tests about hanging peers also measure elapsed time, since the right code after
// an endless wait would still be a failure.
struct Ocsp : ::testing::Test {
  XHandle *store = nullptr;
  void SetUp() override {
    std::string cas = text("cas.pem");
    ASSERT_EQ(XRC_OK, zmxCryptLoadStore(&store, cas.c_str(), nullptr));
  }
  void TearDown() override { zmxCryptFreeHandle(store); }

  // leaf is a bare name that gets .pem appended, while responder is a complete file name. Shorter
  // limits can be passed to keep the timeout tests quick.
  int32_t query(const std::string &leaf, const std::string &url, const char *responder = nullptr,
                const XNetLimits *limits = &kNetLimits) {
    XHandle *c = decode(XH_CERT, leaf + ".pem");
    XHandle *r = responder ? decode(XH_CERT, responder) : nullptr;
    // The two leading nulls are the signer and its key, so these requests go out unsigned.
    xrc rc = zmCryptOCSPVerifyCertWithin(nullptr, nullptr, c, store, r, url.c_str(), limits);
    zmxCryptFreeHandle(r);
    zmxCryptFreeHandle(c);
    return rc;
  }
};

// What `openssl ocsp -url` says of the leaf.
std::string openssl_says(const std::string &leaf, const std::string &url) {
  std::string out;
  // Errors are merged into the output and the exit status is not looked at; callers search the
  // text for the verdict.
  kvtest::run("cd " + dir() + " && openssl ocsp -issuer inter.pem -cert " + leaf +
                  ".pem -CAfile cas.pem -url " + url + " 2>&1",
              &out);
  return out;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  // The steady clock keeps measured waits right even if the system time is changed during a test.
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// A port where nothing listens (bound, then closed).
int closed_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof(a);
  EXPECT_EQ(0, bind(fd, reinterpret_cast<sockaddr *>(&a), n));
  // The port was left 0 in bind, so the kernel picked a free one; getsockname is how its number
  // becomes known.
  EXPECT_EQ(0, getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n));
  close(fd);
  return ntohs(a.sin_port);
}

}  // namespace

TEST_F(Ocsp, VerdictsAgreeWithOpensslOcsp) {
  Peer r(responder("inter.pem", "inter.key"));
  // A revoked certificate gives 5020 plus the CRL reason number: keyCompromise is 1 and gives
  // 5021, removeFromCRL is 8 and gives 5028. Without a stated reason the code is plain 5020. A
  // certificate the responder does not know gives 5416, which is not a revocation.
  static const struct {
    const char *leaf;
    int32_t want;
    const char *openssl;
  } kCases[] = {
      {"good", 0, "good.pem: good"},
      {"keycomp", 5021, "Reason: keyCompromise"},
      {"cacomp", 5022, "Reason: cACompromise"},
      {"removed", 5028, "Reason: removeFromCRL"},
      {"plain", 5020, "plain.pem: revoked"},
      {"stray", 5416, "stray.pem: unknown"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.leaf);
    EXPECT_EQ(c.want, query(c.leaf, r.url()));
    EXPECT_NE(std::string::npos, openssl_says(c.leaf, r.url()).find(c.openssl));
  }
  // Confirms through openssl that this answer carries no reason at all, which is what 5020 stands
  // for in the table.
  EXPECT_EQ(std::string::npos, openssl_says("plain", r.url()).find("Reason"));
}

TEST_F(Ocsp, WhoMaySignTheAnswer) {
  // With no responder given, the signer must be the issuer or a delegate that passes the checks,
  // and a delegate's certificate must travel in the answer: left out, it gives 5061. A given
  // responder replaces those checks, so the forged delegate is refused when merely carried (5411)
  // but accepted when the caller names it. The alias row signs with the right key under another
  // name, so the signature holds and the name is what fails, with 5417.
  static const struct {
    const char *name, *rsigner, *rkey;
    std::vector<std::string> flags;
    const char *responder;  // the certificate given to the query, or null
    int32_t want;
  } kCases[] = {
      {"issuer", "inter.pem", "inter.key", {}, nullptr, 0},
      {"issuer, no certificates carried", "inter.pem", "inter.key", {"-resp_no_certs"}, nullptr, 0},
      {"delegate", "ocsp.pem", "ocsp.key", {}, nullptr, 0},
      {"delegate named by key", "ocsp.pem", "ocsp.key", {"-resp_key_id"}, nullptr, 0},
      {"delegate with an EC key", "ocsp-ec.pem", "ocsp-ec.key", {}, nullptr, 0},
      {"delegate not carried", "ocsp.pem", "ocsp.key", {"-resp_no_certs"}, nullptr, 5061},
      {"signer without OCSP signing", "good.pem", "good.key", {}, nullptr, 5411},
      {"expired delegate", "ocsp-expired.pem", "ocsp-expired.key", {}, nullptr, 5411},
      {"forged delegate", "ocsp-forged.pem", "ocsp-forged.key", {}, nullptr, 5411},
      {"given responder", "ocsp.pem", "ocsp.key", {"-resp_no_certs"}, "ocsp.pem", 0},
      {"given responder, by key", "ocsp.pem", "ocsp.key", {"-resp_key_id"}, "ocsp.pem", 0},
      {"given responder, another key signed", "ocsp.pem", "ocsp.key", {}, "good.pem", 5061},
      {"given responder, another name", "ocsp-alias.pem", "ocsp.key", {}, "ocsp.pem", 5417},
      {"forged delegate, given", "ocsp-forged.pem", "ocsp-forged.key", {}, "ocsp-forged.pem", 0},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    Peer r(responder(c.rsigner, c.rkey, c.flags));
    EXPECT_EQ(c.want, query("good", r.url(), c.responder));
  }
}

TEST_F(Ocsp, OddAnswers) {
  // Started ahead of the table because the swap row needs its port number.
  Peer upstream(responder("ocsp.pem", "ocsp.key"));
  // An HTTP error page and an empty body get no code of their own: both end as 5414, an answer
  // that cannot be parsed. Status 4 shares 5425 with other statuses that have no dedicated code.
  static const struct {
    const char *name;
    std::vector<std::string> args;
    int32_t want;
  } kCases[] = {
      {"tryLater", {"answer", "trylater.der"}, 5422},
      {"status 4", {"answer", "status4.der"}, 5425},
      {"no nonce echo", {"answer", "nononce.der"}, 5418},
      {"404 page", {"page"}, 5414},
      {"empty body", {"answer", "/dev/null"}, 5414},
      {"another certificate", {"swap", std::to_string(upstream.port), "1000", "1001"}, 5415},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    Peer p(peer(c.args));
    EXPECT_EQ(c.want, query("good", p.url()));
  }
}

// Room for the work between the waits in a loaded sanitizer build.
constexpr double kSlackSeconds = 4;

TEST_F(Ocsp, EveryNetworkWaitIsBounded) {
  const XNetLimits quick = {2000, 800};
  setenv("SSL_CERT_FILE", file("tls-root.pem").c_str(), 1);  // a small trust store
  // The same silent peer gives two codes: over http the connection is made and the exchange runs
  // out (5504), over https the handshake still belongs to connecting (5503). The trickling peer
  // keeps sending, so a limit that restarted with each read would not stop it; the limit has to
  // cover the whole exchange.
  static const struct {
    const char *name;
    std::vector<std::string> args;
    const char *scheme;
    int32_t want;
  } kCases[] = {
      {"silent", {"silent"}, "http", 5504},
      {"stalled TLS handshake", {"silent"}, "https", 5503},
      {"trickling answer", {"trickle"}, "http", 5504},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    Peer p(peer(c.args));
    auto t = std::chrono::steady_clock::now();
    EXPECT_EQ(c.want, query("good", p.url(c.scheme), nullptr, &quick));
    // Both phases may use up their limits: (2000 + 800) / 1000.0 + 4 allows 6.8 seconds.
    EXPECT_LT(seconds_since(t), (quick.connectMs + quick.exchangeMs) / 1000.0 + kSlackSeconds);
  }
  // Nobody listens on this port, so connecting fails with 5502, apart from the 5503 of a TLS
  // failure.
  EXPECT_EQ(5502, query("good", "http://127.0.0.1:" + std::to_string(closed_port()) + "/"));
  // A DNS label holds at most 63 characters, so a 70 character one cannot resolve, whatever
  // resolver the machine uses.
  EXPECT_EQ(5501, query("good", "http://" + std::string(70, 'a') + ".example/"));
}

TEST_F(Ocsp, AnAnswerWithoutEndStopsAtTheLimit) {
  Peer p(peer({"flood"}));
  auto t = std::chrono::steady_clock::now();
  EXPECT_EQ(5504, query("good", p.url()));
  // The connect limit is left out of the sum, as a loopback peer that listens accepts at once.
  EXPECT_LT(seconds_since(t), kNetExchangeMs / 1000.0 + kSlackSeconds);
}

TEST_F(Ocsp, HttpsPeersAreVerified) {
  setenv("SSL_CERT_FILE", file("tls-root.pem").c_str(), 1);
  Peer upstream(responder("ocsp.pem", "ocsp.key"));
  std::string up = std::to_string(upstream.port);
  // The TLS peers are given the plain responder's port, so a successful handshake leads to a
  // genuine OCSP answer.
  Peer host(peer({"tls", "tls-host.pem", "tls-host.key", up}));
  Peer wrong(peer({"tls", "tls-wrong.pem", "tls-wrong.key", up}));
  Peer self(peer({"tls", "tls-self.pem", "tls-self.key", up}));
  EXPECT_EQ(0, query("good", host.url("https")));
  // A revocation verdict comes through the TLS peer unchanged, so the 0 above is not just a sign
  // that the connection worked.
  EXPECT_EQ(5021, query("keycomp", host.url("https")));
  // The scheme is matched without regard to case, and the certificate has to cover localhost as
  // well as the default host.
  EXPECT_EQ(0, query("good", host.url("HTTPS", "localhost", "/status")));
  EXPECT_EQ(5503, query("good", wrong.url("https", "localhost")));
  EXPECT_EQ(5503, query("good", self.url("https")));
  EXPECT_EQ(5503, query("good", self.url("https", "localhost")));
  // The trust store is the default one: without the override the root is unknown.
  unsetenv("SSL_CERT_FILE");
  // The same peer gave 0 earlier in this process, so the trust file must be looked up again for a
  // new query and not kept from the first one.
  EXPECT_EQ(5503, query("good", host.url("https")));
}

TEST_F(Ocsp, ArgumentsAreCheckedBeforeAnyTraffic) {
  // This peer accepts but does not answer. A check that ran too late would show as a network code
  // or a long wait instead of the expected argument code.
  Peer silent(peer({"silent"}));
  const std::string url = silent.url();
  XHandle *c = decode(XH_CERT, "good.pem");
  XHandle *key = decode(XH_PRIVATE_KEY, "keycomp-rsa.key");
  XHandle *pub = nullptr;
  ASSERT_EQ(XRC_OK, zmxCryptCertGetPublicKey(c, &pub));
  XHandle *rootOnly = nullptr;
  std::string root = text("root.pem");
  ASSERT_EQ(XRC_OK, zmxCryptLoadStore(&rootOnly, root.c_str(), nullptr));
  // The type is right but there is no object inside, which counts as a missing argument (5005),
  // not a wrong type (5006). It lives on the stack, so the freeing loop at the end leaves it out.
  XHandle empty = {XH_CERT, nullptr, nullptr, nullptr};
  static const char *const kNoUrl = nullptr;
  // The store with just the root lacks the intermediate that issued the leaf, hence 5015. Port
  // numbers outside 1 to 65535 give 5502, the code of a failed connection. A line break in the
  // path would split the HTTP request line, so it is refused as a bad argument.
  struct Case {
    const char *name;
    XHandle *signer, *key, *cert, *store, *responder;
    const char *url;
    int32_t want;
  } cases[] = {
      {"no certificate", nullptr, nullptr, nullptr, store, nullptr, url.c_str(), 5005},
      {"emptied certificate", nullptr, nullptr, &empty, store, nullptr, url.c_str(), 5005},
      {"certificate of another type", nullptr, nullptr, pub, store, nullptr, url.c_str(), 5006},
      {"no URL", nullptr, nullptr, c, store, nullptr, kNoUrl, 5005},
      {"empty URL", nullptr, nullptr, c, store, nullptr, "", 5005},
      {"signer of another type", key, nullptr, c, store, nullptr, url.c_str(), 5006},
      {"key of another type", nullptr, pub, c, store, nullptr, url.c_str(), 5006},
      {"emptied responder", nullptr, nullptr, c, store, &empty, url.c_str(), 5005},
      {"responder of another type", nullptr, nullptr, c, store, key, url.c_str(), 5006},
      {"no store", nullptr, nullptr, c, nullptr, nullptr, url.c_str(), 5005},
      {"store of another type", nullptr, nullptr, c, c, nullptr, url.c_str(), 5006},
      {"issuer not in the store", nullptr, nullptr, c, rootOnly, nullptr, url.c_str(), 5015},
      {"port 0", nullptr, nullptr, c, store, nullptr, "http://127.0.0.1:0/", 5502},
      {"port 65536", nullptr, nullptr, c, store, nullptr, "http://127.0.0.1:65536/", 5502},
      {"line break in path", nullptr, nullptr, c, store, nullptr, "http://127.0.0.1/a\r\nb", 5005},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    auto t = std::chrono::steady_clock::now();
    EXPECT_EQ(k.want, zmxCryptOCSPVerifyCert(k.signer, k.key, k.cert, k.store, k.responder, k.url));
    EXPECT_LT(seconds_since(t), 1.0);
  }
  for (XHandle *h : {c, key, pub, rootOnly}) zmxCryptFreeHandle(h);
}

TEST_F(Ocsp, SignedRequestsVerifyWithOpenssl) {
  kvtest::TempDir tmp;
  const std::string got = tmp.file("req.der");
  Peer r(responder("ocsp.pem", "ocsp.key", {"-reqout", got}));
  XHandle *c = decode(XH_CERT, "good.pem");
  // This certificate is revoked, as the first test shows, yet it can sign here: the query asks
  // about the good certificate, and its status alone decides the result.
  XHandle *signer = decode(XH_CERT, "keycomp.pem");
  XHandle *key = decode(XH_PRIVATE_KEY, "keycomp-rsa.key");
  const std::string url = r.url();

  // Certificate and key: OpenSSL's own request verifier accepts it.
  ASSERT_EQ(XRC_OK, zmxCryptOCSPVerifyCert(signer, key, c, store, nullptr, url.c_str()));
  kvtest::bytes der = kvtest::read_file(got);
  const unsigned char *p = der.data();
  OCSP_REQUEST *req = d2i_OCSP_REQUEST(nullptr, &p, static_cast<long>(der.size()));
  ASSERT_NE(nullptr, req);
  X509_STORE *trust = X509_STORE_new();
  X509_STORE_load_file(trust, file("cas.pem").c_str());
  // No extra certificates are passed, so the signer's certificate has to be found inside the
  // request and chain to the CAs in trust.
  EXPECT_EQ(1, OCSP_request_verify(req, nullptr, trust, 0));
  X509_STORE_free(trust);
  OCSP_REQUEST_free(req);
  std::string shown = kvtest::must_run("openssl ocsp -req_text -reqin " + got);
  EXPECT_NE(std::string::npos, shown.find("Requestor Name: DirName:CN = Leaf keycomp"));
  EXPECT_NE(std::string::npos, shown.find("Signature Algorithm: sha1WithRSAEncryption"));
  EXPECT_NE(std::string::npos, shown.find("OCSP Nonce"));

  // The key alone: signed, no certificate and no name.
  ASSERT_EQ(XRC_OK, zmxCryptOCSPVerifyCert(nullptr, key, c, store, nullptr, url.c_str()));
  // The second query overwrote the file, so it is dumped again; the absent requestor name also
  // shows that this is not the first request.
  shown = kvtest::must_run("openssl ocsp -req_text -reqin " + got);
  EXPECT_NE(std::string::npos, shown.find("Signature Algorithm: sha1WithRSAEncryption"));
  EXPECT_EQ(std::string::npos, shown.find("Requestor Name"));
  EXPECT_EQ(std::string::npos, shown.find("Certificate:"));
  for (XHandle *h : {c, signer, key}) zmxCryptFreeHandle(h);
}

TEST_F(Ocsp, TextFormPassesDecodingCodesThrough) {
  Peer r(responder("ocsp.pem", "ocsp.key"));
  std::string url = r.url(), good = text("good.pem"), cas = text("cas.pem"),
              key = text("keycomp-enc.key"), signer = text("keycomp.pem"), resp = text("ocsp.pem");
  EXPECT_EQ(0, zmxCryptOCSPVerifyCertText(signer.c_str(), key.c_str(), "secret", good.c_str(),
                                          cas.c_str(), resp.c_str(), url.c_str()));
  EXPECT_EQ(0, zmxCryptOCSPVerifyCertText("", "", "", good.c_str(), cas.c_str(), "", url.c_str()));
  std::string revoked = text("keycomp.pem");
  // Null leaves out the signer, key, password and responder.
  EXPECT_EQ(5021, zmxCryptOCSPVerifyCertText(nullptr, nullptr, nullptr, revoked.c_str(),
                                             cas.c_str(), nullptr, url.c_str()));
  EXPECT_EQ(5005, zmxCryptOCSPVerifyCertText(nullptr, nullptr, nullptr, nullptr, cas.c_str(),
                                             nullptr, url.c_str()));
  // Missing CA text gives 5015, issuer not found, whereas the handle form reports a null store as
  // 5005.
  EXPECT_EQ(5015, zmxCryptOCSPVerifyCertText(nullptr, nullptr, nullptr, good.c_str(), nullptr,
                                             nullptr, url.c_str()));
  // The certificate is good and the responder would say so, but the key's decoding error is
  // returned instead of a status.
  EXPECT_EQ(5043, zmxCryptOCSPVerifyCertText(signer.c_str(), key.c_str(), "wrong", good.c_str(),
                                             cas.c_str(), nullptr, url.c_str()));
  EXPECT_EQ(5008, zmxCryptOCSPVerifyCertText(nullptr, nullptr, nullptr, "not a certificate",
                                             cas.c_str(), nullptr, url.c_str()));
}
