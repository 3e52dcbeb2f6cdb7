// Locks: stand-ins for CRITICAL_SECTION and for Windows mutex handles.
#pragma once

#include <pthread.h>

// Critical section: a recursive mutex, re-entered by the thread that holds it.
struct kv_critsec {
  pthread_mutex_t m;
};
// 0 on success.
int kv_critsec_init(kv_critsec *cs);
void kv_critsec_destroy(kv_critsec *cs);
void kv_critsec_enter(kv_critsec *cs);
void kv_critsec_leave(kv_critsec *cs);

// Scoped hold of an optional critical section (null: no lock).
struct kv_hold {
  kv_critsec *cs;
  explicit kv_hold(kv_critsec *c) : cs(c) {
    if (cs) kv_critsec_enter(cs);
  }
  ~kv_hold() {
    if (cs) kv_critsec_leave(cs);
  }
  kv_hold(const kv_hold &) = delete;
  kv_hold &operator=(const kv_hold &) = delete;
};

// Mutex handle: a robust mutex; an owner that died counts as acquired.
enum kv_mutex_rc { KV_MUTEX_OK = 0, KV_MUTEX_BAD = 1, KV_MUTEX_ERROR = 2 };
struct kv_mutex;
kv_mutex *kv_mutex_create();  // nullptr on failure
kv_mutex_rc kv_mutex_close(kv_mutex *m);
kv_mutex_rc kv_mutex_wait(kv_mutex *m);
kv_mutex_rc kv_mutex_release(kv_mutex *m);

// Sleep for ms milliseconds.
void kv_sleep_ms(unsigned ms);
