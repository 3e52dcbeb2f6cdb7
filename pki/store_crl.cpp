// CRLs in stores: revocation lookup, the authority key identifier test, CRL
// and CRL-issuer lookups, the verification's issuer lookup, and adding
// certificates and CRLs.
//
// Our stores (zmxCryptLoadStore) carry a reader-writer lock of their own as
// store ex_data. Their objects are kept sorted after every addition, so a
// lookup (a binary search) never writes; lookups then hold the lock shared
// and need no OpenSSL store lock, whose X509_STORE_lock is exclusive.
// Additions hold it exclusively, and X509_STORE_lock as well, for OpenSSL's
// own lookups (X509_STORE_CTX_get1_issuer). Other stores use X509_STORE_lock.
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "pki/store.h"

namespace {

int g_lock_index = -1;
std::once_flag g_lock_once;

// The store's own lock, striped so that readers on many threads do not all
// write one cache line: a reader holds its thread's stripe shared, a writer
// holds every stripe, in order.
struct store_lock {
  static constexpr unsigned kStripes = 16;
  struct alignas(64) stripe {
    std::shared_mutex m;
  };
  stripe s[kStripes];
  void lock_shared() { s[mine()].m.lock_shared(); }
  void unlock_shared() { s[mine()].m.unlock_shared(); }
  void lock() {
    for (stripe &x : s) x.m.lock();
  }
  void unlock() {
    for (stripe &x : s) x.m.unlock();
  }
  // The calling thread's stripe, the same for the thread's whole life.
  static unsigned mine() {
    static std::atomic<unsigned> next{0};
    thread_local unsigned at = next++ % kStripes;
    return at;
  }
};

void drop_lock(void *, void *ptr, CRYPTO_EX_DATA *, int, long, void *) {
  delete static_cast<store_lock *>(ptr);
}

int lock_index() {
  std::call_once(g_lock_once, [] {
    g_lock_index = X509_STORE_get_ex_new_index(0, nullptr, nullptr, nullptr, drop_lock);
  });
  return g_lock_index;
}

// The store's own lock, or null for a store that has none.
store_lock *lock_of(const X509_STORE *store) {
  int idx = lock_index();
  return idx < 0 ? nullptr : static_cast<store_lock *>(X509_STORE_get_ex_data(store, idx));
}

// A store held for reading (its lock shared, else X509_STORE_lock) or for
// writing (its lock, then X509_STORE_lock). ok is false when the lock failed.
struct store_hold {
  X509_STORE *store;
  store_lock *own;
  bool shared;
  bool ok;
  store_hold(X509_STORE *s, bool write) : store(s), own(lock_of(s)), shared(own && !write) {
    if (shared) {
      own->lock_shared();
      ok = true;
      return;
    }
    if (own) own->lock();
    ok = X509_STORE_lock(store) == 1;
    if (!ok && own) own->unlock();
  }
  ~store_hold() {
    if (!ok) return;
    if (shared) {
      own->unlock_shared();
      return;
    }
    X509_STORE_unlock(store);
    if (own) own->unlock();
  }
  store_hold(const store_hold &) = delete;
  store_hold &operator=(const store_hold &) = delete;
};

// Runs fn over the store's objects of one kind and name, from the first of
// them, with the store held for reading. fn returns 1 to stop with a match,
// 0 to go on, -1 to stop without; the objects are kept sorted by kind, then
// name.
template <class Fn>
int scan_named(X509_STORE *store, X509_LOOKUP_TYPE kind, const X509_NAME *name, Fn fn) {
  store_hold hold(store, false);
  if (!hold.ok) return -1;
  STACK_OF(X509_OBJECT) *objs = X509_STORE_get0_objects(store);
  int r = 0;
  int i = X509_OBJECT_idx_by_subject(objs, kind, name);
  for (; i >= 0 && i < sk_X509_OBJECT_num(objs) && r == 0; i++) r = fn(objs, i);
  return i < 0 ? 0 : r;
}

// Puts obj into the store's objects (held for writing) and sorts them again.
// The sort is stable: objects of one name stay in the order of addition.
bool push_sorted(STACK_OF(X509_OBJECT) *objs, X509_OBJECT *obj) {
  if (!sk_X509_OBJECT_push(objs, obj)) return false;
  sk_X509_OBJECT_sort(objs);
  return true;
}

// Makes the canonical encoding of a name that was changed since it was
// decoded, before its object joins a store: a comparison would make it
// under the lookups' shared lock.
void settle_name(const X509_NAME *name) {
  if (name) (void)i2d_X509_NAME(name, nullptr);
}

bool same_akid(const AUTHORITY_KEYID *a, const AUTHORITY_KEYID *b) {
  if (!a || !b) return !a && !b;
  if (a->keyid && b->keyid && ASN1_STRING_cmp(a->keyid, b->keyid) != 0) return false;
  if (a->serial && b->serial && ASN1_INTEGER_cmp(a->serial, b->serial) != 0) return false;
  return true;
}

AUTHORITY_KEYID *akid_of(X509_CRL *crl) {
  return static_cast<AUTHORITY_KEYID *>(
      X509_CRL_get_ext_d2i(crl, NID_authority_key_identifier, nullptr, nullptr));
}

// Whether the CRL's only authority key identifier is the key identifier
// skid alone, the usual form, seen in its encoding without decoding it:
// SEQUENCE { [0] IMPLICIT OCTET STRING }.
bool akid_is_keyid(X509_CRL *crl, const ASN1_OCTET_STRING *skid) {
  int n = ASN1_STRING_length(skid);
  if (n > 125) return false;  // short-form lengths only
  int at = X509_CRL_get_ext_by_NID(crl, NID_authority_key_identifier, -1);
  if (at < 0 || X509_CRL_get_ext_by_NID(crl, NID_authority_key_identifier, at) >= 0) return false;
  const ASN1_OCTET_STRING *v = X509_EXTENSION_get_data(X509_CRL_get_ext(crl, at));
  const unsigned char head[4] = {0x30, static_cast<unsigned char>(n + 2), 0x80,
                                 static_cast<unsigned char>(n)};
  const unsigned char *d = ASN1_STRING_get0_data(v);
  return ASN1_STRING_length(v) == n + 4 && std::memcmp(d, head, 4) == 0 &&
         std::memcmp(d + 4, ASN1_STRING_get0_data(skid), static_cast<size_t>(n)) == 0;
}

// The store's object of kind and name: 1 found (reference in obj), else 0
// (no lookup of a store without lookup methods asks to be retried).
int by_subject(X509_STORE_CTX *ctx, X509_LOOKUP_TYPE kind, const X509_NAME *name,
               X509_OBJECT *obj) {
  X509_STORE *store = X509_STORE_CTX_get0_store(ctx);
  if (!store || !lock_of(store))
    return X509_STORE_CTX_get_by_subject(ctx, kind, name, obj) > 0 ? 1 : 0;
  // Ours have no lookup methods: the first object of the name is the answer,
  // its reference taken while the store is held.
  store_hold hold(store, false);
  X509_OBJECT *o = X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), kind, name);
  if (!o) return 0;
  if (kind == X509_LU_X509) return X509_OBJECT_set1_X509(obj, X509_OBJECT_get0_X509(o)) ? 1 : 0;
  return X509_OBJECT_set1_X509_CRL(obj, X509_OBJECT_get0_X509_CRL(o)) ? 1 : 0;
}

}  // namespace

int mod_crl_check_revoked(X509_CRL *crl, X509 *certificate, ASN1_TIME **revoked) {
  const ASN1_INTEGER *serial = X509_get0_serialNumber(certificate);
  if (!serial) return 0;
  STACK_OF(X509_REVOKED) *list = X509_CRL_get_REVOKED(crl);
  for (int i = 0; i < sk_X509_REVOKED_num(list); i++) {
    X509_REVOKED *e = sk_X509_REVOKED_value(list, i);
    if (ASN1_INTEGER_cmp(X509_REVOKED_get0_serialNumber(e), serial) != 0) continue;
    if (revoked) *revoked = ASN1_STRING_dup(X509_REVOKED_get0_revocationDate(e));
    auto *reason =
        static_cast<ASN1_ENUMERATED *>(X509_REVOKED_get_ext_d2i(e, NID_crl_reason, nullptr, nullptr));
    long v = reason ? ASN1_ENUMERATED_get(reason) : -1;
    ASN1_ENUMERATED_free(reason);
    ERR_clear_error();
    if ((v >= 0 && v <= 6) || v == 8) return kRevokedBase + static_cast<int>(v);
    return X509_V_ERR_CERT_REVOKED;
  }
  return 0;
}

int mod_check_crl_akid(X509_CRL *crl, X509 *candidate) {
  if (X509_CRL_get_version(crl) < 1) return 0;
  const ASN1_OCTET_STRING *skid = X509_get0_subject_key_id(candidate);  // caches the extensions
  if (!skid) return 0;
  if (akid_is_keyid(crl, skid)) return 0;
  AUTHORITY_KEYID *akid = akid_of(crl);
  if (ERR_peek_error()) ERR_clear_error();  // a clear walks the whole queue, even an empty one
  if (!akid) return -1;
  int r = 0;
  if (akid->keyid && ASN1_OCTET_STRING_cmp(akid->keyid, skid) != 0) r = -1;
  if (r == 0 && akid->serial &&
      ASN1_INTEGER_cmp(akid->serial, X509_get0_serialNumber(candidate)) != 0)
    r = -1;
  for (int i = 0; r == 0 && akid->issuer && i < sk_GENERAL_NAME_num(akid->issuer); i++) {
    GENERAL_NAME *g = sk_GENERAL_NAME_value(akid->issuer, i);
    if (g->type != GEN_DIRNAME) continue;
    // The first directory name decides, unless it is empty.
    if (X509_NAME_entry_count(g->d.dirn) > 0 &&
        X509_NAME_cmp(g->d.dirn, X509_get_issuer_name(candidate)) != 0)
      r = -1;
    break;
  }
  AUTHORITY_KEYID_free(akid);
  return r;
}

int mod_get_crl_issuer(X509 **issuer, X509_STORE_CTX *ctx, X509_CRL *crl) {
  const X509_NAME *name = X509_CRL_get_issuer(crl);
  X509_OBJECT *obj = X509_OBJECT_new();
  if (!obj) return -1;
  int r = by_subject(ctx, X509_LU_X509, name, obj);
  X509 *first = r == 1 ? X509_OBJECT_get0_X509(obj) : nullptr;
  if (r == 1 && mod_check_crl_akid(crl, first) != 0) {
    X509 *found = nullptr;
    r = scan_named(X509_STORE_CTX_get0_store(ctx), X509_LU_X509, name,
                   [&](STACK_OF(X509_OBJECT) *objs, int i) {
                     X509_OBJECT *o = sk_X509_OBJECT_value(objs, i);
                     if (X509_OBJECT_get_type(o) != X509_LU_X509) return -1;
                     X509 *c = X509_OBJECT_get0_X509(o);
                     if (X509_NAME_cmp(X509_get_subject_name(c), name) != 0) return 0;
                     if (mod_check_crl_akid(crl, c) != 0) return 0;
                     found = c;
                     X509_up_ref(c);
                     return 1;
                   });
    if (r == 1) {
      *issuer = found;
    } else if (r == 0) {
      // The list ended without a match: the certificate found first.
      X509_up_ref(first);
      *issuer = first;
      r = 1;
    } else {
      r = 0;  // the certificates ended at another kind of object
    }
  } else if (r == 1) {
    X509_up_ref(first);
    *issuer = first;
  }
  X509_OBJECT_free(obj);
  return r;
}

int mod_get_crl(X509_CRL **crl, X509_STORE_CTX *ctx, X509 *issuer) {
  const X509_NAME *name = X509_get_subject_name(issuer);
  X509_OBJECT *obj = X509_OBJECT_new();
  if (!obj) return -1;
  int r = by_subject(ctx, X509_LU_CRL, name, obj);
  X509_CRL *first = r == 1 ? X509_OBJECT_get0_X509_CRL(obj) : nullptr;
  if (r == 1 && mod_check_crl_akid(first, issuer) == 0) {
    X509_CRL_up_ref(first);
    *crl = first;
  } else if (r == 1) {
    X509_CRL *found = nullptr;
    r = scan_named(X509_STORE_CTX_get0_store(ctx), X509_LU_CRL, name,
                   [&](STACK_OF(X509_OBJECT) *objs, int i) {
                     X509_OBJECT *o = sk_X509_OBJECT_value(objs, i);
                     if (X509_OBJECT_get_type(o) != X509_LU_CRL) return -1;
                     X509_CRL *c = X509_OBJECT_get0_X509_CRL(o);
                     if (X509_NAME_cmp(X509_CRL_get_issuer(c), name) != 0) return 0;
                     if (mod_check_crl_akid(c, issuer) != 0) return 0;
                     found = c;
                     X509_CRL_up_ref(c);
                     return 1;
                   });
    if (r == 1)
      *crl = found;
    else
      r = 0;
  }
  X509_OBJECT_free(obj);
  return r;
}

int mod_get1_issuer(X509 **issuer, X509_STORE_CTX *ctx, X509 *x) {
  *issuer = nullptr;
  X509_STORE *store = X509_STORE_CTX_get0_store(ctx);
  if (!store) return 0;
  X509_STORE_CTX_check_issued_fn issued = X509_STORE_CTX_get_check_issued(ctx);
  bool checked = true;
  zm_when at = zmCryptWhenOf(ctx, &checked);
  auto valid = [&](X509 *c) {
    return !checked || (zmCryptCmpTime(X509_get0_notBefore(c), at) < 0 &&
                        zmCryptCmpTime(X509_get0_notAfter(c), at) > 0);
  };
  const X509_NAME *name = X509_get_issuer_name(x);
  // The first certificate of the name, found with the store held and
  // checked after, is the usual answer: the store is held only briefly.
  X509_OBJECT *obj = X509_OBJECT_new();
  if (!obj) return -1;
  int r = by_subject(ctx, X509_LU_X509, name, obj);
  X509 *first = r == 1 ? X509_OBJECT_get0_X509(obj) : nullptr;
  if (first && issued(ctx, x, first) && valid(first) && X509_up_ref(first)) {
    X509_OBJECT_free(obj);
    *issuer = first;
    return 1;
  }
  X509_OBJECT_free(obj);
  if (r != 1) return 0;
  // Else all of the name in store order: the first accepted one valid at
  // the verification time, or the accepted one that expires last.
  X509 *found = nullptr;
  scan_named(store, X509_LU_X509, name, [&](STACK_OF(X509_OBJECT) *objs, int i) {
    X509_OBJECT *o = sk_X509_OBJECT_value(objs, i);
    if (X509_OBJECT_get_type(o) != X509_LU_X509) return -1;
    X509 *c = X509_OBJECT_get0_X509(o);
    if (X509_NAME_cmp(X509_get_subject_name(c), name) != 0) return -1;  // sorted: past them
    if (!issued(ctx, x, c)) return 0;
    bool now = valid(c);
    if (!now && found && ASN1_TIME_compare(X509_get0_notAfter(c), X509_get0_notAfter(found)) <= 0)
      return 0;
    if (!X509_up_ref(c)) return -1;
    X509_free(found);
    found = c;
    return now ? 1 : 0;
  });
  *issuer = found;
  return found ? 1 : 0;
}

int mod_X509_CRL_cmp(X509_CRL *a, X509_CRL *b) {
  if (X509_NAME_cmp(X509_CRL_get_issuer(a), X509_CRL_get_issuer(b)) != 0) return 1;
  AUTHORITY_KEYID *ka = akid_of(a), *kb = akid_of(b);
  bool eq = same_akid(ka, kb);
  AUTHORITY_KEYID_free(ka);
  AUTHORITY_KEYID_free(kb);
  ERR_clear_error();
  return eq ? 0 : 1;
}

bool zmCryptStoreAttachLock(X509_STORE *store) {
  int idx = lock_index();
  if (idx < 0) return false;
  auto *lock = new (std::nothrow) store_lock;
  if (!lock) return false;
  if (X509_STORE_set_ex_data(store, idx, lock)) return true;
  delete lock;
  return false;
}

int mod_X509_STORE_add_cert(X509_STORE *store, X509 *certificate) {
  X509_OBJECT *obj = X509_OBJECT_new();
  if (!obj || !X509_OBJECT_set1_X509(obj, certificate)) {
    X509_OBJECT_free(obj);
    ERR_raise(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
    return -1;
  }
  settle_name(X509_get_subject_name(certificate));
  int r = -1;
  store_hold hold(store, true);
  if (hold.ok) {
    STACK_OF(X509_OBJECT) *objs = X509_STORE_get0_objects(store);
    if (X509_OBJECT_retrieve_match(objs, obj)) {
      ERR_raise(ERR_LIB_X509, X509_R_CERT_ALREADY_IN_HASH_TABLE);
      r = 0;
    } else if (push_sorted(objs, obj)) {
      obj = nullptr;
      r = 1;
    }
  }
  X509_OBJECT_free(obj);
  return r;
}

int mod_X509_STORE_add_crl(X509_STORE *store, X509_CRL *crl) {
  X509_OBJECT *obj = X509_OBJECT_new();
  if (!obj || !X509_OBJECT_set1_X509_CRL(obj, crl)) {
    X509_OBJECT_free(obj);
    return 0;
  }
  settle_name(X509_CRL_get_issuer(crl));
  store_hold hold(store, true);
  if (!hold.ok) {
    X509_OBJECT_free(obj);
    return 0;
  }
  STACK_OF(X509_OBJECT) *objs = X509_STORE_get0_objects(store);
  // An equal CRL (same issuer and authority key) is replaced, whatever its dates.
  int i = X509_OBJECT_idx_by_subject(objs, X509_LU_CRL, X509_CRL_get_issuer(crl));
  for (; i >= 0 && i < sk_X509_OBJECT_num(objs); i++) {
    X509_OBJECT *o = sk_X509_OBJECT_value(objs, i);
    if (X509_OBJECT_get_type(o) != X509_LU_CRL) break;
    X509_CRL *c = X509_OBJECT_get0_X509_CRL(o);
    if (X509_NAME_cmp(X509_CRL_get_issuer(c), X509_CRL_get_issuer(crl)) != 0) break;
    if (mod_X509_CRL_cmp(c, crl) == 0) {
      (void)sk_X509_OBJECT_delete(objs, i);
      X509_OBJECT_free(o);
      break;
    }
  }
  int r = push_sorted(objs, obj) ? 1 : 0;
  if (!r) X509_OBJECT_free(obj);
  return r;
}
