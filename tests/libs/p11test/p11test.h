// Internal interface of the test PKCS#11 module, for its feature files.
#pragma once
#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "token/p11.h"

#define P11T_EXPORT extern "C" __attribute__((visibility("default")))

// Settings: P11TEST_<NAME> environment variables, then NAME=value lines of
// the file named by P11TEST_CONF (default $KV_TEST_WORK/p11test.conf);
// values in C notation (0x.. hex). Re-read at C_GetFunctionList and at
// C_Initialize; p11test_set changes one at run time.
long p11t_setting(const char *name, long dflt);
bool p11t_has_setting(const char *name);

// Named counters, readable through p11test_counter.
void p11t_count(const char *name);
long p11t_counter(const char *name);

// The forwarded module (SoftHSM2 unless TARGET names another).
extern CK_FUNCTION_LIST_PTR p11t_target;

// Guard for every wrapped call: counts "calls:<fn>", the overlap detector
// ("overlaps" when two calls are in flight at once), DELAY_US of sleep.
struct p11t_call {
  explicit p11t_call(const char *fn);
  ~p11t_call();
  p11t_call(const p11t_call &) = delete;
  p11t_call &operator=(const p11t_call &) = delete;
};

// True when RV_<fn> is set to a value other than 0 (and RV_<fn>_TIMES, if
// set, is not used up): *rv is the value to return instead of forwarding.
// RV_<fn>=0 forwards, which is how a test switches an injection off.
bool p11t_inject(const char *fn, CK_RV *rv);

// Feature files register an installer that may replace entries of the list
// callers get (keep the previous entry to chain to it). Installers run once,
// after the forwarding list is built, in registration order.
struct p11t_feature {
  const char *name;
  void (*install)(CK_FUNCTION_LIST *list);
  p11t_feature *next;
};
void p11t_register(p11t_feature *f);
#define P11T_FEATURE(id, fn)                               \
  static p11t_feature p11t_feature_##id{#id, fn, nullptr}; \
  static const int p11t_reg_##id = (p11t_register(&p11t_feature_##id), 0)

// Per-session state of an operation the module emulates over several calls
// (a vendor login, a verify-recover): a small fixed table keyed by session
// handle. Callers hold mu around make, find, drop and every use of an entry.
template <class T>
struct p11t_pending {
  struct entry {
    bool used;
    CK_SESSION_HANDLE session;
    T data;
  };
  entry slots[16] = {};
  pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;

  // The session's entry, or null.
  T *find(CK_SESSION_HANDLE h) {
    for (auto &e : slots)
      if (e.used && e.session == h) return &e.data;
    return nullptr;
  }
  // A fresh zero-filled entry for the session (its old one restarts); null
  // when the table is full.
  T *make(CK_SESSION_HANDLE h) {
    entry *pick = nullptr;
    for (auto &e : slots)
      if (e.used && e.session == h) pick = &e;
    for (auto &e : slots)
      if (!pick && !e.used) pick = &e;
    if (!pick) return nullptr;
    wipe(pick);
    pick->used = true;
    pick->session = h;
    return &pick->data;
  }
  // Wipes the entry (it may hold a PIN) and frees it.
  void drop(T *d) {
    for (auto &e : slots)
      if (&e.data == d) wipe(&e);
  }

 private:
  static void wipe(entry *e) {
    volatile unsigned char *v = reinterpret_cast<volatile unsigned char *>(e);
    for (size_t i = 0; i < sizeof(*e); i++) v[i] = 0;
  }
};
