// Readers of data objects, certificates and RSA keys, and the read dispatcher.
#include "token/readers.h"

#include "platform/lock.h"

namespace {

// What one reader reads: the kind record it attaches, the class it searches,
// the attributes and the first pair of the kind record they fill.
struct read_spec {
  uint32_t layout;
  CK_OBJECT_CLASS cls;
  const CK_ATTRIBUTE_TYPE *types;
  uint32_t n;
  uint32_t firstPair;
};

const read_spec kDataSpec = {XP11_KIND_DATA, CKO_DATA, kXP11DataAttrs, 1, 0};
const read_spec kCertSpec = {XP11_KIND_CERT, CKO_CERTIFICATE, kXP11CertAttrs, 5, 0};
const read_spec kPublicSpec = {XP11_KIND_RSA_PUBLIC, CKO_PUBLIC_KEY, kXP11RsaAttrs, 3, 0};
const read_spec kPrivateSpec = {XP11_KIND_RSA_PRIVATE, CKO_PRIVATE_KEY, kXP11RsaAttrs, 3, 0};
// By CKA_ID: modulus and exponent only, into pairs 1 and 2.
const read_spec kPrivateByIdSpec = {XP11_KIND_RSA_PRIVATE, CKO_PRIVATE_KEY, kXP11RsaAttrs + 1, 2,
                                    1};

XP11Value *pairs_of(XP11ObjectRecord *r) { return static_cast<XP11Value *>(r->value); }

void drop(XP11ObjectRecord *r, uint32_t layout) {
  xp11_free_value(r, layout);
  r->handle = 0;
}

// Attaches a new kind record and reads the values of the found object.
CK_RV read_values(XP11SessionContext *s, XP11ObjectRecord *r, const read_spec &sp) {
  r->value = nullptr;
  CK_RV rv = xp11_attach_value(r, sp.layout);
  if (rv == CKR_OK) rv = xp11_read_pairs(s, r->handle, sp.types, sp.n, pairs_of(r) + sp.firstPair);
  if (rv != CKR_OK) drop(r, sp.layout);
  return rv;
}

CK_RV check_session(const XP11SessionContext *s, const XP11ObjectRecord *r) {
  if (!s->functions) return XRC_P11_NO_TABLE;
  return xp11_may_read(s, r) ? CKR_OK : CKR_USER_NOT_LOGGED_IN;
}

CK_RV read_by_label(XP11SessionContext *s, XP11ObjectRecord *r, const read_spec &sp) {
  CK_RV rv = check_session(s, r);
  if (rv == CKR_OK && !r->handle) rv = xp11_find_by_label(s, r, sp.cls);
  return rv == CKR_OK ? read_values(s, r, sp) : rv;
}

// CKA_ID search: class, token, private, [key type RSA,] the identifier from
// the first pair of the caller's kind record.
CK_RV find_by_id(XP11SessionContext *s, XP11ObjectRecord *r, CK_OBJECT_CLASS cls) {
  const XP11Value *id = static_cast<const XP11Value *>(r->value);
  if (!id || (!id->data && id->length)) return CKR_ARGUMENTS_BAD;
  CK_BBOOL yes = CK_TRUE, priv = r->isPrivate;
  CK_KEY_TYPE rsa = CKK_RSA;
  CK_ATTRIBUTE t[5] = {{CKA_CLASS, &cls, sizeof(cls)},
                       {CKA_TOKEN, &yes, sizeof(yes)},
                       {CKA_PRIVATE, &priv, sizeof(priv)},
                       {CKA_KEY_TYPE, &rsa, sizeof(rsa)},
                       {CKA_ID, id->data, id->length}};
  CK_ULONG n = 5;
  if (cls != CKO_PRIVATE_KEY) t[3] = t[4], n = 4;
  CK_OBJECT_HANDLE h = 0;
  CK_RV rv = xp11_search_one(s, t, n, &h);
  if (rv == CKR_OK) r->handle = h;
  return rv;
}

CK_RV read_by_id(XP11SessionContext *s, XP11ObjectRecord *r, const read_spec &sp) {
  CK_RV rv = check_session(s, r);
  if (rv == CKR_OK && !r->handle) rv = find_by_id(s, r, sp.cls);
  return rv == CKR_OK ? read_values(s, r, sp) : rv;
}

// The wait before reading a zero modulus again; fuzz builds do not wait.
#ifdef KV_FUZZING
constexpr unsigned kZeroModulusWaitMs = 0;
#else
constexpr unsigned kZeroModulusWaitMs = 1000;
#endif

bool all_zero(const XP11Value &v) {
  for (uint32_t i = 0; i < v.length; i++)
    if (v.data[i]) return false;
  return true;
}

CK_RV read_private_by_id(XP11SessionContext *s, XP11ObjectRecord *r) {
  CK_RV rv = read_by_id(s, r, kPrivateByIdSpec);
  if (rv != CKR_OK || !all_zero(pairs_of(r)[1])) return rv;
  // Some tokens answer the first read of a fresh key with a zero modulus.
  kv_sleep_ms(kZeroModulusWaitMs);
  rv = xp11_reread_pairs(s, r->handle, kPrivateByIdSpec.types, 2, pairs_of(r) + 1);
  if (rv != CKR_OK) drop(r, XP11_KIND_RSA_PRIVATE);
  return rv;
}

xrc mapped(XP11SessionContext *s, XP11ObjectRecord *r,
           CK_RV (*fn)(XP11SessionContext *, XP11ObjectRecord *, const read_spec &),
           const read_spec &sp) {
  if (!s || !r) return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  return OrreryP11MapResult(fn(s, r, sp));
}

}  // namespace

xrc OrreryP11ReadDataObject(XP11SessionContext *session, XP11ObjectRecord *record) {
  return mapped(session, record, read_by_label, kDataSpec);
}

xrc OrreryP11ReadCertObject(XP11SessionContext *session, XP11ObjectRecord *record) {
  return mapped(session, record, read_by_label, kCertSpec);
}

xrc OrreryP11ReadCertObjectById(XP11SessionContext *session, XP11ObjectRecord *record) {
  return mapped(session, record, read_by_id, kCertSpec);
}

xrc OrreryP11ReadRSAPublicKey(XP11SessionContext *session, XP11ObjectRecord *record) {
  return mapped(session, record, read_by_label, kPublicSpec);
}

xrc OrreryP11ReadRSAPrivateKey(XP11SessionContext *session, XP11ObjectRecord *record) {
  return mapped(session, record, read_by_label, kPrivateSpec);
}

xrc OrreryP11ReadRSAPrivateKeyById(XP11SessionContext *session, XP11ObjectRecord *record) {
  if (!session || !record) return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  return OrreryP11MapResult(read_private_by_id(session, record));
}

xrc OrreryP11ReadObject(XP11SessionContext *session, XP11ObjectRecord *record) {
  if (!session || !record) return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  switch (record->kind) {
    case XP11_KIND_DATA:
      return OrreryP11ReadDataObject(session, record);
    case XP11_KIND_CERT:
      return OrreryP11ReadCertObject(session, record);
    case XP11_KIND_RSA_PUBLIC:
      return OrreryP11ReadRSAPublicKey(session, record);
    case XP11_KIND_RSA_PRIVATE:
      return OrreryP11ReadRSAPrivateKey(session, record);
    case XP11_KIND_DES:
    case XP11_KIND_DES2:
    case XP11_KIND_DES3:
    case XP11_KIND_AES:
      return OrreryP11ReadSecretKey(session, record);
    case XP11_KIND_RC4:
      return OrreryP11ReadRC4Key(session, record);
    default:
      return OrreryP11MapResult(CKR_FUNCTION_NOT_SUPPORTED);
  }
}
