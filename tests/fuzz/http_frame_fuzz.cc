// Fuzz target for the HTTP answer framing and the URL splitter (not part of
// ctest). Build and run from the source tree:
//   clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -I. \
//     tests/fuzz/http_frame_fuzz.cc pki/http.cpp platform/xmem.cpp -lcrypto \
//     -o /tmp/http_frame_fuzz
//   /tmp/http_frame_fuzz -max_total_time=60 tests/fuzz/corpus/http_frame
// The first input byte says whether the peer has closed; the rest is what
// was received, and also a URL.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "pki/http.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

bool clean(const char *s) {
  for (; *s; s++)
    if (static_cast<unsigned char>(*s) <= 0x20 || *s == 0x7f) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  bool closed = data[0] & 1;
  const uint8_t *in = data + 1;
  size_t n = size - 1;

  XHttpFrame f;
  xrc rc = zmx_http_frame(in, n, closed, &f);
  if (rc == XRC_OK && f.done) {
    check(f.bodyAt <= n && f.bodyLength <= n - f.bodyAt);
    check(f.bodyAt >= 4 && std::memcmp(in + f.bodyAt - 4, "\r\n\r\n", 4) == 0);
  }
  check(rc == XRC_OK || rc == XRC_GENERAL || rc == XRC_NET_RECEIVE);

  std::string url(reinterpret_cast<const char *>(in), n);
  XUrl u;
  if (zmx_url_split(url.c_str(), &u) == XRC_OK) {
    check(*u.host && clean(u.host) && u.path[0] == '/' && clean(u.path) && u.port >= 1);
    XBlob post = {0, nullptr};
    check(zmx_http_post_text(&u, "application/ocsp-request", in, static_cast<uint32_t>(n), &post) ==
          XRC_OK);
    check(post.length > n && std::memcmp(post.data + post.length - n, in, n) == 0);
    zmxCryptFreeBlob(&post);
    zmx_url_free(&u);
  }
  return 0;
}
