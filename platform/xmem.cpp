/*
 * Wraps malloc and free for buffers passed between layers, delivers results through XBlob, wipes
 * secrets before release, and delays the reuse of handed-out addresses through one mutex-guarded
 * ring.
 */
#include "platform/xmem.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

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
  // Keeps n + 1, the size with its terminator, within uint32_t: the largest n accepted is
  // 4294967294.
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
constexpr size_t kLate = 1024;
std::mutex g_late_lock;
void *g_late[kLate];
size_t g_late_next = 0;
}  // namespace

void kv_free_late(void *p) {
  if (!p) return;
  void *oldest;
  {
    std::lock_guard<std::mutex> g(g_late_lock);
    // The slot about to be overwritten holds the oldest entry, or null during the first 1024
    // calls, which free ignores.
    oldest = g_late[g_late_next];
    g_late[g_late_next] = p;
    g_late_next = (g_late_next + 1) % kLate;
  }
  std::free(oldest);
}

