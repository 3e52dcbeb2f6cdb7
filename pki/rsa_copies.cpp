// Working copies of software RSA private keys, one per pool slot.
//
// A private RSA operation takes the key's lock, and every thread but the one
// that first used the key also takes the lock of the key's shared blinding and
// updates it inside (two modular squarings): threads signing with one key
// queue there, and a preempted holder stalls them all. So the first slot to
// use a key works on the key itself and every other slot on a copy of its own,
// with its own blinding. PKCS#1 v1.5 is deterministic and the copy holds the
// same numbers, so the results do not change. Keys whose RSA method is not
// OpenSSL's (token keys) are always used as they are.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/err.h>
#include <openssl/rsa.h>

#include "pki/keys.h"
#include "pki/libctx.h"

struct XKeyCopies {
  int owner;  // the slot working on the key itself; -1 until the first use
  RSA *copy[kCtxPoolSize];
};

namespace {

template <class T> T load(T *p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }

// Stores value where expected still is; false when another thread was first.
template <class T> bool publish(T *p, T expected, T value) {
  return __atomic_compare_exchange_n(p, &expected, value, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE);
}

bool software_private(const RSA *rsa) {
  return RSA_get_method(rsa) == RSA_PKCS1_OpenSSL() && !RSA_get0_engine(rsa) && RSA_get0_d(rsa);
}

XKeyCopies *copies_of(XHandle *h) {
  XKeyCopies *c = load(&h->copies);
  if (c) return c;
  auto *fresh = static_cast<XKeyCopies *>(zmxCryptMalloc(sizeof(XKeyCopies)));
  if (!fresh) return nullptr;
  fresh->owner = -1;
  for (RSA *&r : fresh->copy) r = nullptr;
  if (publish(&h->copies, static_cast<XKeyCopies *>(nullptr), fresh)) return fresh;
  zmxCryptFree(fresh);
  return load(&h->copies);
}

// The same key with the same flags; null when it cannot be copied.
RSA *duplicate(const RSA *rsa) {
  ERR_set_mark();
  RSA *copy = RSAPrivateKey_dup(rsa);
  ERR_pop_to_mark();
  if (copy) {
    RSA_clear_flags(copy, RSA_flags(copy));
    RSA_set_flags(copy, RSA_flags(rsa));
  }
  return copy;
}

// The calling slot's copy, made on first use; null when none can be made.
RSA *slot_copy(XKeyCopies *c, int slot, const RSA *rsa) {
  RSA *copy = load(&c->copy[slot]);
  if (copy) return copy;
  RSA *fresh = duplicate(rsa);
  if (!fresh) return nullptr;
  if (publish(&c->copy[slot], static_cast<RSA *>(nullptr), fresh)) return fresh;
  RSA_free(fresh);
  return load(&c->copy[slot]);
}

}  // namespace

RSA *zmx_private_rsa(XHandle *key) {
  RSA *rsa = zmx_pkey_rsa(zmx_key_pkey(key));
  if (!rsa || key->type != XH_PRIVATE_KEY || !software_private(rsa)) return rsa;
  XKeyCopies *c = copies_of(key);
  if (!c) return rsa;
  auto slot = static_cast<int>(zmx_slot());
  if (load(&c->owner) < 0) publish(&c->owner, -1, slot);
  if (load(&c->owner) == slot) return rsa;
  RSA *copy = slot_copy(c, slot, rsa);
  return copy ? copy : rsa;
}

void zmx_free_key_copies(XHandle *h) {
  if (!h || !h->copies) return;
  for (RSA *r : h->copies->copy) RSA_free(r);
  zmxCryptFree(h->copies);
  h->copies = nullptr;
}
