/*
 * Builds two kinds of lock on pthread mutexes, plus a sleep. Both kinds are recursive, so a thread
 * may lock again what it holds and must unlock as many times. A critical section lives in the
 * caller's storage and its enter and leave report nothing; a mutex handle is allocated, checked by
 * its magic value and reports a status.
 */
#include "platform/lock.h"

#include <cerrno>
#include <ctime>

#include "platform/xmem.h"

int kv_critsec_init(kv_critsec *cs) {
  pthread_mutexattr_t a;
  if (pthread_mutexattr_init(&a) != 0) return -1;
  pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
  int rc = pthread_mutex_init(&cs->m, &a);
  pthread_mutexattr_destroy(&a);
  return rc;
}

void kv_critsec_destroy(kv_critsec *cs) { pthread_mutex_destroy(&cs->m); }
void kv_critsec_enter(kv_critsec *cs) { pthread_mutex_lock(&cs->m); }
void kv_critsec_leave(kv_critsec *cs) { pthread_mutex_unlock(&cs->m); }

struct kv_mutex {
  pthread_mutex_t m;
  unsigned magic;
};
static const unsigned kMutexMagic = 0x4b564d58u;

static kv_mutex_rc map_errno(int e) { return e == EINVAL ? KV_MUTEX_BAD : KV_MUTEX_ERROR; }

kv_mutex *kv_mutex_create() {
  auto *mx = static_cast<kv_mutex *>(zmxCryptMalloc(sizeof(kv_mutex)));
  if (!mx) return nullptr;
  pthread_mutexattr_t a;
  if (pthread_mutexattr_init(&a) != 0) {
    zmxCryptFree(mx);
    return nullptr;
  }
  pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
  // Windows mutexes are recursive for their owner.
  pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
  int rc = pthread_mutex_init(&mx->m, &a);
  pthread_mutexattr_destroy(&a);
  if (rc != 0) {
    zmxCryptFree(mx);
    return nullptr;
  }
  mx->magic = kMutexMagic;
  return mx;
}

kv_mutex_rc kv_mutex_close(kv_mutex *m) {
  if (!m || m->magic != kMutexMagic) return KV_MUTEX_BAD;
  int rc = pthread_mutex_destroy(&m->m);
  // If the destroy fails, magic and memory stay, so the handle remains usable.
  if (rc != 0) return map_errno(rc);
  m->magic = 0;
  zmxCryptFree(m);
  return KV_MUTEX_OK;
}

kv_mutex_rc kv_mutex_wait(kv_mutex *m) {
  if (!m || m->magic != kMutexMagic) return KV_MUTEX_BAD;
  int rc = pthread_mutex_lock(&m->m);
  if (rc == EOWNERDEAD) {
    // The caller already holds the lock here. Unlocking without marking it consistent would make
    // the mutex permanently unusable.
    pthread_mutex_consistent(&m->m);
    return KV_MUTEX_OK;
  }
  return rc == 0 ? KV_MUTEX_OK : map_errno(rc);
}

kv_mutex_rc kv_mutex_release(kv_mutex *m) {
  if (!m || m->magic != kMutexMagic) return KV_MUTEX_BAD;
  int rc = pthread_mutex_unlock(&m->m);
  return rc == 0 ? KV_MUTEX_OK : map_errno(rc);
}

void kv_sleep_ms(unsigned ms) {
  // tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns. An interrupted
  // nanosleep stores the remaining time in ts, so the loop sleeps only the rest.
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
  }
}
