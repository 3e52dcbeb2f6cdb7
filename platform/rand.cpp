/*
 * Fills the buffer from getrandom, looping because a call may be interrupted or return fewer bytes
 * than asked.
 */
#include "platform/rand.h"

#include <sys/random.h>

#include <cerrno>

bool kv_random_bytes(void *buf, size_t n) {
  auto *p = static_cast<unsigned char *>(buf);
  while (n > 0) {
    ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}
