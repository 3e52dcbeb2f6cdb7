// The library's allocator and byte-buffer record, used by all three layers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/xrc.h"

// In/out byte buffer. data == nullptr on entry: the producer allocates with
// zmxCryptMalloc (text results get a NUL that length does not count).
// data != nullptr: a caller buffer of capacity length; too small gives 5003.
struct XBlob {
  uint32_t length;
  uint8_t *data;
};

void *zmxCryptMalloc(uint32_t size);
void zmxCryptFree(void *p);
void zmxCryptFreeBlob(XBlob *blob);
// Wipes n bytes in a way the compiler keeps.
void kv_wipe(void *p, size_t n);
// Frees after wiping: for buffers that held PINs, passwords, keys or plaintext.
void zmxCryptFreeSecret(void *p, size_t n);

// Frees a record whose address was handed out (an engine handle, a session):
// it goes back to the heap only after 1024 others, so that a released value
// does not soon name a new object of the same kind.
void kv_free_late(void *p);

// Delivers n bytes into out by the output-buffer convention: allocates n + 1
// (NUL-terminated) when out has no data, else copies into the caller's buffer
// or stores n in out->length and returns 5003.
xrc xblob_put(XBlob *out, const uint8_t *src, size_t n);
