// Registry of the live native objects that cross to Java as longs. A long
// from Java is looked up here, with its kind, before it is dereferenced; an
// unknown, released or other-kind value is simply not found.
//
// Lookups take no lock and write nothing shared (a sequence count per shard
// guards the rare in-place rebuild); additions and removals lock one shard.
#pragma once
#include <cstddef>
#include <cstdint>

enum kv_kind : uint8_t {
  KV_KIND_HANDLE = 1,   // engine XHandle
  KV_KIND_MODULE = 2,   // XP11ModuleContext
  KV_KIND_SESSION = 3,  // XP11SessionContext
  KV_KIND_LIST = 4,     // token object list
};

// Records p as a live object of kind k, owned by owner (or null); recording
// it again replaces its kind and owner. False only when memory runs out.
bool kv_reg_add(const void *p, kv_kind k, const void *owner);
// True when p is live with kind k.
bool kv_reg_has(const void *p, kv_kind k);
// Removes p when it is live with kind k; true for the one caller that removed
// it (that caller then releases the object).
bool kv_reg_take(const void *p, kv_kind k);
// The owner recorded with p, or null when p is not live with kind k.
const void *kv_reg_owner(const void *p, kv_kind k);
// Removes up to max objects of kind k owned by owner, storing them in out;
// returns how many were removed (call again while it returns max).
size_t kv_reg_take_owned(const void *owner, kv_kind k, void **out, size_t max);
// Live objects of every kind (for tests).
size_t kv_reg_count();
