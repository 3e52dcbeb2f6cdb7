// The engine's pool of OpenSSL library contexts.
//
// OpenSSL 3.0 serialises decoding in a shared library context, so each thread
// works in contexts of its own: a fixed pool of slots, each holding two
// contexts with the legacy and default providers loaded. A thread takes a slot
// on its first call and keeps it for its life (the slot with the fewest live
// threads, in round-robin order). Contexts are never freed while the library
// is loaded, so an object made in one slot may be used and released on any
// thread.
//
// Why two: every key decoder that 3.0 builds walks the whole method store of
// its context, so a context that has fetched ciphers (a random generator
// fetches one) decodes a certificate about a third slower. Objects are decoded
// in the slot's object context, which sees no cipher, digest, random or
// signature fetch; all of those happen in the work context.
#pragma once
#include <openssl/types.h>

#include <cstdint>

constexpr uint32_t kCtxPoolSize = 16;

// The calling thread's slot, 0 to kCtxPoolSize - 1.
uint32_t zmx_slot();
// Contexts of the calling thread's slot; null (the default context) when no
// context could be made.
OSSL_LIB_CTX *zmx_object_libctx();  // decoders and new certificates, requests, CRLs
OSSL_LIB_CTX *zmx_work_libctx();    // digests, ciphers, signing, verifying, PKCS#7
