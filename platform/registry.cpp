#include "platform/registry.h"

#include <atomic>
#include <mutex>
#include <new>

namespace {

// A slot holds the object's address with its kind in the low three bits
// (objects come from the heap, 16-byte aligned); 0 is empty, 1 a removed
// entry that a probe walks past.
constexpr uintptr_t kEmpty = 0, kGone = 1, kKindBits = 7;
constexpr unsigned kShardBits = 4;
constexpr size_t kShards = size_t(1) << kShardBits;
constexpr size_t kFirstSize = 64;

struct table {
  size_t mask;
  std::atomic<uintptr_t> *keys;
  const void **owners;  // read and written under the shard's lock only
  table *retired;       // the table this one replaced, kept for late readers
};

struct alignas(64) shard {
  std::mutex lock;
  std::atomic<uint64_t> seq{0};  // odd while the table is rebuilt in place
  std::atomic<table *> current{nullptr};
  size_t live = 0, used = 0;  // used counts removed entries too
};

shard g_shards[kShards];

uint64_t mix(uintptr_t p) { return static_cast<uint64_t>(p >> 4) * 0x9E3779B97F4A7C15ull; }
shard &shard_of(uintptr_t p) { return g_shards[mix(p) >> (64 - kShardBits)]; }
size_t start_of(const table *t, uintptr_t p) { return (mix(p) >> 16) & t->mask; }

table *new_table(size_t size) {
  auto *t = new (std::nothrow) table{size - 1, nullptr, nullptr, nullptr};
  if (!t) return nullptr;
  t->keys = new (std::nothrow) std::atomic<uintptr_t>[size];
  t->owners = new (std::nothrow) const void *[size];
  if (!t->keys || !t->owners) {
    delete[] t->keys;
    delete[] t->owners;
    delete t;
    return nullptr;
  }
  for (size_t i = 0; i < size; i++) {
    t->keys[i].store(kEmpty, std::memory_order_relaxed);
    t->owners[i] = nullptr;
  }
  return t;
}

// Index of p's slot, or of the empty slot that ends its probe; SIZE_MAX when
// the table holds neither (only seen by a reader racing a rebuild).
size_t find(const table *t, uintptr_t p) {
  for (size_t i = start_of(t, p), n = 0; n <= t->mask; i = (i + 1) & t->mask, n++) {
    uintptr_t k = t->keys[i].load(std::memory_order_relaxed);
    if (k == kEmpty || (k & ~kKindBits) == p) return i;
  }
  return SIZE_MAX;
}

// Stores into the first free slot of p's probe (p is known to be absent).
void place(table *t, uintptr_t key, const void *owner, size_t *used) {
  uintptr_t p = key & ~kKindBits;
  for (size_t i = start_of(t, p);; i = (i + 1) & t->mask) {
    uintptr_t k = t->keys[i].load(std::memory_order_relaxed);
    if (k == kEmpty || k == kGone) {
      if (k == kEmpty) ++*used;
      t->owners[i] = owner;
      t->keys[i].store(key, std::memory_order_release);
      return;
    }
  }
}

// Makes room for one more entry: a larger table when more than half is
// live, else the removed entries are cleared in place. Under the lock.
bool make_room(shard &s) {
  table *t = s.current.load(std::memory_order_relaxed);
  size_t size = t ? t->mask + 1 : 0;
  if (t && (s.used + 1) * 4 <= size * 3) return true;
  if (!t || (s.live + 1) * 2 > size) {
    table *n = new_table(size ? size * 2 : kFirstSize);
    if (!n) return false;
    size_t used = 0;
    for (size_t i = 0; i < size; i++) {
      uintptr_t k = t->keys[i].load(std::memory_order_relaxed);
      if (k > kGone) place(n, k, t->owners[i], &used);
    }
    n->retired = t;
    s.used = used;
    s.current.store(n, std::memory_order_release);
    return true;
  }
  // In place: readers that overlap see an odd or changed count and retry.
  table *copy = new_table(size);
  if (!copy) return false;
  for (size_t i = 0; i < size; i++) {
    copy->keys[i].store(t->keys[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
    copy->owners[i] = t->owners[i];
  }
  uint64_t q = s.seq.load(std::memory_order_relaxed);
  s.seq.store(q + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  for (size_t i = 0; i < size; i++) {
    t->keys[i].store(kEmpty, std::memory_order_relaxed);
    t->owners[i] = nullptr;
  }
  size_t used = 0;
  for (size_t i = 0; i < size; i++) {
    uintptr_t k = copy->keys[i].load(std::memory_order_relaxed);
    if (k > kGone) place(t, k, copy->owners[i], &used);
  }
  s.seq.store(q + 2, std::memory_order_release);
  s.used = used;
  delete[] copy->keys;
  delete[] copy->owners;
  delete copy;
  return true;
}

bool usable(const void *p) {
  auto v = reinterpret_cast<uintptr_t>(p);
  return v != 0 && (v & kKindBits) == 0;
}

// The key stored for p, or 0. Takes no lock.
uintptr_t lookup(uintptr_t p) {
  shard &s = shard_of(p);
  for (;;) {
    uint64_t q = s.seq.load(std::memory_order_acquire);
    if (q & 1) continue;
    const table *t = s.current.load(std::memory_order_acquire);
    uintptr_t k = kEmpty;
    if (t) {
      size_t i = find(t, p);
      if (i != SIZE_MAX) k = t->keys[i].load(std::memory_order_relaxed);
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    if (s.seq.load(std::memory_order_relaxed) == q) return (k & ~kKindBits) == p ? k : 0;
  }
}

}  // namespace

bool kv_reg_add(const void *obj, kv_kind kind, const void *owner) {
  if (!usable(obj)) return false;
  auto p = reinterpret_cast<uintptr_t>(obj);
  shard &s = shard_of(p);
  std::lock_guard<std::mutex> g(s.lock);
  if (table *t = s.current.load(std::memory_order_relaxed)) {
    size_t i = find(t, p);
    if (i != SIZE_MAX && t->keys[i].load(std::memory_order_relaxed) != kEmpty) {
      t->owners[i] = owner;
      t->keys[i].store(p | kind, std::memory_order_release);
      return true;
    }
  }
  if (!make_room(s)) return false;
  place(s.current.load(std::memory_order_relaxed), p | kind, owner, &s.used);
  s.live++;
  return true;
}

bool kv_reg_has(const void *obj, kv_kind kind) {
  if (!usable(obj)) return false;
  auto p = reinterpret_cast<uintptr_t>(obj);
  return lookup(p) == (p | kind);
}

bool kv_reg_take(const void *obj, kv_kind kind) {
  if (!usable(obj)) return false;
  auto p = reinterpret_cast<uintptr_t>(obj);
  shard &s = shard_of(p);
  std::lock_guard<std::mutex> g(s.lock);
  table *t = s.current.load(std::memory_order_relaxed);
  size_t i = t ? find(t, p) : SIZE_MAX;
  if (i == SIZE_MAX || t->keys[i].load(std::memory_order_relaxed) != (p | kind)) return false;
  t->keys[i].store(kGone, std::memory_order_release);
  t->owners[i] = nullptr;
  s.live--;
  return true;
}

const void *kv_reg_owner(const void *obj, kv_kind kind) {
  if (!usable(obj)) return nullptr;
  auto p = reinterpret_cast<uintptr_t>(obj);
  shard &s = shard_of(p);
  std::lock_guard<std::mutex> g(s.lock);
  table *t = s.current.load(std::memory_order_relaxed);
  size_t i = t ? find(t, p) : SIZE_MAX;
  if (i == SIZE_MAX || t->keys[i].load(std::memory_order_relaxed) != (p | kind)) return nullptr;
  return t->owners[i];
}

size_t kv_reg_take_owned(const void *owner, kv_kind kind, void **out, size_t max) {
  size_t n = 0;
  for (shard &s : g_shards) {
    std::lock_guard<std::mutex> g(s.lock);
    table *t = s.current.load(std::memory_order_relaxed);
    for (size_t i = 0; t && i <= t->mask && n < max; i++) {
      uintptr_t k = t->keys[i].load(std::memory_order_relaxed);
      if (k <= kGone || (k & kKindBits) != kind || t->owners[i] != owner) continue;
      t->keys[i].store(kGone, std::memory_order_release);
      t->owners[i] = nullptr;
      s.live--;
      out[n++] = reinterpret_cast<void *>(k & ~kKindBits);
    }
  }
  return n;
}

size_t kv_reg_count() {
  size_t n = 0;
  for (shard &s : g_shards) {
    std::lock_guard<std::mutex> g(s.lock);
    n += s.live;
  }
  return n;
}
