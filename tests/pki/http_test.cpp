// URL splitting, the request text and the framing of answers, at their
// limits; no network.
#include "pki/http.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HttpUrl, FormsPortsAndRefusals) {
  static const struct {
    const char *url;
    // 5502 answers for a port that is empty, not all digits or outside 1 to 65535; 5005 covers an
    // empty host, broken brackets, and spaces or control characters. The scheme matches in any
    // case and sets the default port, while the host keeps its case and loses its IPv6 brackets.
    int32_t want;
    bool tls;
    const char *host;
    uint16_t port;
    const char *path;
  } kCases[] = {
      {"HTTPS://H/status", 0, true, "H", 443, "/status"},
      {"hTTp://H:8080", 0, false, "H", 8080, "/"},
      {"H/x", 0, false, "H", 80, "/x"},
      {"http://H/a:b?q=1#f", 0, false, "H", 80, "/a:b?q=1#f"},
      {"https://[::1]:8443/p", 0, true, "::1", 8443, "/p"},
      {"http://H:65535/", 0, false, "H", 65535, "/"},
      {"http://H:1", 0, false, "H", 1, "/"},
      {"http://H:0/", 5502, false, "", 0, ""},
      {"http://H:65536/", 5502, false, "", 0, ""},
      {"http://H:8o/", 5502, false, "", 0, ""},
      {"http://H:/", 5502, false, "", 0, ""},
      {"http://H:+80/", 5502, false, "", 0, ""},
      {"", 5005, false, "", 0, ""},
      {"http://", 5005, false, "", 0, ""},
      {"http://:80/", 5005, false, "", 0, ""},
      {"http:///x", 5005, false, "", 0, ""},
      {"http://H/a b", 5005, false, "", 0, ""},
      {"http://H/a\r\nX: y", 5005, false, "", 0, ""},
      {"http://H\tI/", 5005, false, "", 0, ""},
      {"http://H/\x7f", 5005, false, "", 0, ""},
      {"http://[::1/", 5005, false, "", 0, ""},
      {"http://[::1]x/", 5005, false, "", 0, ""},
      {"http://[]:80/", 5005, false, "", 0, ""},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.url);
    XUrl u;
    ASSERT_EQ(c.want, zmx_url_split(c.url, &u));
    // Rows that are refused carry filler in the other columns, and there is nothing to compare or
    // free.
    if (c.want != 0) continue;
    EXPECT_EQ(c.tls, u.tls);
    EXPECT_STREQ(c.host, u.host);
    EXPECT_EQ(c.port, u.port);
    EXPECT_STREQ(c.path, u.path);
    zmx_url_free(&u);
  }
  XUrl u;
  EXPECT_EQ(XRC_BAD_ARG, zmx_url_split(nullptr, &u));
}

TEST(HttpUrl, LengthLimit) {
  std::string url = "http://h/";
  // The prefix is 9 characters, so the padding brings the whole URL to exactly kMaxUrl.
  url.append(kMaxUrl - url.size(), 'p');
  XUrl u;
  ASSERT_EQ(XRC_OK, zmx_url_split(url.c_str(), &u));
  EXPECT_EQ(kMaxUrl - 8, std::string(u.path).size());
  zmx_url_free(&u);
  url += "p";
  EXPECT_EQ(XRC_BAD_ARG, zmx_url_split(url.c_str(), &u));
}

TEST(HttpRequest, TextCarriesHostWithPortAndTheBody) {
  static const struct {
    // The Host line names the port even when it is the scheme's default, and puts back the
    // brackets that splitting took off an IPv6 address.
    const char *url, *want;
  } kCases[] = {
      {"HTTPS://H/status",
       "POST /status HTTP/1.0\r\nHost: H:443\r\nContent-Type: application/ocsp-request\r\n"
       "Content-Length: 3\r\n\r\nabc"},
      {"http://[::1]:81",
       "POST / HTTP/1.0\r\nHost: [::1]:81\r\nContent-Type: application/ocsp-request\r\n"
       "Content-Length: 3\r\n\r\nabc"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.url);
    XUrl u;
    ASSERT_EQ(XRC_OK, zmx_url_split(c.url, &u));
    XBlob out = {0, nullptr};
    ASSERT_EQ(XRC_OK, zmx_http_post_text(&u, "application/ocsp-request",
                                         reinterpret_cast<const uint8_t *>("abc"), 3, &out));
    EXPECT_EQ(c.want, std::string(reinterpret_cast<char *>(out.data), out.length));
    zmxCryptFreeBlob(&out);
    zmx_url_free(&u);
  }
}

struct Framed {
  int32_t rc;
  bool done;
  std::string body;
};

Framed frame(const std::string &in, bool closed) {
  XHttpFrame f;
  Framed r = {zmx_http_frame(reinterpret_cast<const uint8_t *>(in.data()), in.size(), closed, &f),
              false, ""};
  // done is read even after an error, so zmx_http_frame has to set it on each return; the body
  // offsets are read only when it is true.
  r.done = f.done;
  if (f.done) r.body = in.substr(f.bodyAt, f.bodyLength);
  return r;
}

TEST(HttpFrame, ContentLengthCloseAndRefusals) {
  static const struct {
    const char *name, *in;
    // closed says that the peer will send no more. Code 0 without done means read on and call
    // again. 5001 stands for a header that is malformed or cut off, 5504 for a body that ends
    // early or is announced too large. The status is not judged, so a 404 frames like a 200, and
    // bytes past the announced length, such as XY, are left out of the body.
    bool closed;
    int32_t rc;
    bool done;
    const char *body;
  } kCases[] = {
      {"length", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nabXY", false, 0, true, "ab"},
      {"length, any case", "HTTP/1.0 200 OK\r\ncontent-length:  2 \r\n\r\nab", false, 0, true,
       "ab"},
      {"length, twice the same", "H\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nab", false, 0,
       true, "ab"},
      {"length, more to come", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nab", false, 0, false,
       ""},
      {"length, closed short", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nab", true, 5504, false,
       ""},
      {"close ends", "HTTP/1.0 404 Not Found\r\n\r\n<html>", true, 0, true, "<html>"},
      {"close, empty body", "HTTP/1.0 200 OK\r\n\r\n", true, 0, true, ""},
      {"open, no length", "HTTP/1.0 200 OK\r\n\r\nab", false, 0, false, ""},
      {"header unfinished", "HTTP/1.0 200 OK\r\n", false, 0, false, ""},
      {"closed in header", "HTTP/1.0 200 OK\r\n", true, 5001, false, ""},
      {"bare LF LF", "HTTP/1.0 200 OK\n\nab", true, 5001, false, ""},
      {"nothing", "", true, 5001, false, ""},
      {"length not a number", "H\r\nContent-Length: 2a\r\n\r\nab", true, 5001, false, ""},
      {"length empty", "H\r\nContent-Length:\r\n\r\nab", true, 5001, false, ""},
      {"lengths differ", "H\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc", true, 5001,
       false, ""},
      {"length past the limit", "H\r\nContent-Length: 99999999999\r\n\r\n", false, 5504, false, ""},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    Framed f = frame(c.in, c.closed);
    EXPECT_EQ(c.rc, f.rc);
    EXPECT_EQ(c.done, f.done);
    EXPECT_EQ(c.body, f.body);
  }
}

TEST(HttpFrame, HeaderAndResponseLimits) {
  // A header block of exactly the limit, CR LF CR LF included, and one past.
  std::string head = "HTTP/1.0 200 OK\r\nX: ";
  // Leaves room for the four closing bytes, so the block ends up at exactly kMaxHttpHeader.
  head.append(kMaxHttpHeader - head.size() - 4, 'x');
  head += "\r\n\r\n";
  ASSERT_EQ(kMaxHttpHeader, head.size());
  EXPECT_TRUE(frame(head + "ab", true).done);
  std::string longer = head;
  // Offset 20 is where the X value starts, so the header stays well formed and is only one byte
  // longer.
  longer.insert(20, "x");
  EXPECT_EQ(5001, frame(longer + "ab", true).rc);
  EXPECT_EQ(5001, frame(longer, false).rc);  // no need to wait for more

  // Everything received: the limit, and one byte past it.
  std::string all = "HTTP/1.0 200 OK\r\n\r\n";
  size_t hn = all.size();
  // The limit counts header and body together: with a 19 byte header the body may have
  // kMaxHttpResponse - 19 bytes.
  all.resize(kMaxHttpResponse, '0');
  Framed f = frame(all, true);
  EXPECT_EQ(0, f.rc);
  EXPECT_EQ(kMaxHttpResponse - hn, f.body.size());
  // Refused although the connection is still open, because more input could not bring the size
  // back under the limit.
  EXPECT_EQ(5504, frame(all + "0", false).rc);
  // Announced: the limit, and one past it.
  std::string cl = "HTTP/1.0 200 OK\r\nContent-Length: ";
  // 11 is 7 digits plus the closing CR LF CR LF, so header and announced body add up to exactly
  // the limit. The next assertion guards the digit count, which would shift the sum if the limit
  // changed.
  std::string h1 = cl + std::to_string(kMaxHttpResponse - cl.size() - 11) + "\r\n\r\n";
  ASSERT_EQ(cl.size() + 7 + 4, h1.size());  // a 7-digit length
  std::string h2 = cl + std::to_string(kMaxHttpResponse - cl.size() - 10) + "\r\n\r\n";
  // No body byte has arrived in either case: the first answer just waits for more, and the second
  // is refused on its announced length alone.
  EXPECT_EQ(0, frame(h1, false).rc);
  EXPECT_EQ(5504, frame(h2, false).rc);
}

}  // namespace
