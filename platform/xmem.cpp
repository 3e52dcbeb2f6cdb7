#include "platform/xmem.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>

void *zmxCryptMalloc(uint32_t size) { return std::malloc(size ? size : 1); }

void zmxCryptFree(void *p) { std::free(p); }

void zmxCryptFreeBlob(XBlob *blob) {
  if (!blob || !blob->data) return;
  std::free(blob->data);
  blob->data = nullptr;
  blob->length = 0;
}

void kv_wipe(void *p, size_t n) {
  if (p && n) OPENSSL_cleanse(p, n);
}

void zmxCryptFreeSecret(void *p, size_t n) {
  if (!p) return;
  OPENSSL_cleanse(p, n);
  std::free(p);
}

xrc xblob_put(XBlob *out, const uint8_t *src, size_t n) {
  if (!out) return XRC_BAD_ARG;
  if (n > UINT32_MAX - 1) return XRC_NO_MEMORY;
  if (!out->data) {
    auto *p = static_cast<uint8_t *>(zmxCryptMalloc(static_cast<uint32_t>(n + 1)));
    if (!p) return XRC_NO_MEMORY;
    if (n) std::memcpy(p, src, n);
    p[n] = 0;
    out->data = p;
    out->length = static_cast<uint32_t>(n);
    return XRC_OK;
  }
  if (out->length < n) {
    out->length = static_cast<uint32_t>(n);
    return XRC_BUFFER_TOO_SMALL;
  }
  if (n) std::memcpy(out->data, src, n);
  out->length = static_cast<uint32_t>(n);
  return XRC_OK;
}

namespace {

// Each thread keeps its own ring, so that releases on many threads do not
// meet on one lock; a thread that ends frees what its ring still holds.
constexpr size_t kLate = 1024;
struct late_ring {
  void *slot[kLate] = {};
  size_t next = 0;
  ~late_ring() {
    for (void *p : slot) std::free(p);
  }
};
thread_local late_ring g_late;

}  // namespace

void kv_free_late(void *p) {
  if (!p) return;
  void *oldest = g_late.slot[g_late.next];
  g_late.slot[g_late.next] = p;
  g_late.next = (g_late.next + 1) % kLate;
  std::free(oldest);
}
