// The pool of library contexts and the calling thread's slot.
#include "pki/libctx.h"

#include <openssl/err.h>
#include <openssl/provider.h>

#include <atomic>
#include <climits>
#include <mutex>

#include "pki/xhandle.h"

namespace {

struct Slot {
  std::once_flag made;
  OSSL_LIB_CTX *object = nullptr;
  OSSL_LIB_CTX *work = nullptr;
};

// Never destroyed: contexts outlive every thread and every object.
Slot g_slots[kCtxPoolSize];
std::atomic<int> g_live[kCtxPoolSize];  // threads holding each slot
std::mutex g_assign;
uint32_t g_cursor = 0;  // where the next round-robin scan starts

// A context with the providers the engine needs; null when it cannot be made.
OSSL_LIB_CTX *new_context() {
  OSSL_LIB_CTX *c = OSSL_LIB_CTX_new();
  if (!c) return nullptr;
  ERR_set_mark();
  // As in the default context: legacy for DES, RC4, RC2 and old PKCS#12
  // files, without which the rest still works.
  OSSL_PROVIDER_load(c, "legacy");
  if (!OSSL_PROVIDER_load(c, "default")) {
    OSSL_LIB_CTX_free(c);
    c = nullptr;
  }
  ERR_pop_to_mark();
  return c;
}

void make_slot(Slot *s) {
  s->object = new_context();
  s->work = new_context();
}

// The least-held slot, scanning from the cursor so that ties go round-robin.
uint32_t pick_slot() {
  std::lock_guard<std::mutex> lock(g_assign);
  uint32_t best = g_cursor;
  int least = INT_MAX;
  for (uint32_t i = 0; i < kCtxPoolSize; i++) {
    uint32_t s = (g_cursor + i) % kCtxPoolSize;
    int n = g_live[s].load(std::memory_order_relaxed);
    if (n < least) {
      least = n;
      best = s;
    }
  }
  g_live[best].fetch_add(1, std::memory_order_relaxed);
  g_cursor = (best + 1) % kCtxPoolSize;
  return best;
}

// The thread's hold on its slot, given back when the thread ends.
struct Claim {
  int slot = -1;
  ~Claim() {
    if (slot >= 0) g_live[slot].fetch_sub(1, std::memory_order_relaxed);
  }
};
thread_local Claim t_claim;

Slot &my_slot() {
  if (t_claim.slot < 0) {
    zmCryptLibraryInit();  // object identifiers first: they are global
    uint32_t s = pick_slot();
    std::call_once(g_slots[s].made, make_slot, &g_slots[s]);
    t_claim.slot = static_cast<int>(s);
  }
  return g_slots[t_claim.slot];
}

}  // namespace

uint32_t zmx_slot() {
  my_slot();
  return static_cast<uint32_t>(t_claim.slot);
}

OSSL_LIB_CTX *zmx_object_libctx() { return my_slot().object; }
OSSL_LIB_CTX *zmx_work_libctx() { return my_slot().work; }
