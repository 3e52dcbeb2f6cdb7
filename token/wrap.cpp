// Token key wrapping and unwrapping: mechanisms by kind and mode, the new
// key's template, and the public-key object of an unwrapped RSA private key.
#include "token/wrap.h"

#include "token/symmetric.h"
#include "token/template.h"
#include "token/writers.h"

namespace {

enum role { kWrapping, kUnwrapping };

bool secret_kind(uint32_t kind) {
  return kind == XP11_KIND_DES || kind == XP11_KIND_DES2 || kind == XP11_KIND_DES3 ||
         kind == XP11_KIND_AES;
}

// The mechanism of the key that wraps (unwraps) and its class.
bool key_mechanism(const XP11ObjectRecord *key, uint32_t mode, role r, CK_MECHANISM *m,
                   CK_OBJECT_CLASS *cls) {
  uint32_t rsa = r == kWrapping ? XP11_KIND_RSA_PUBLIC : XP11_KIND_RSA_PRIVATE;
  if (key->kind == rsa) {
    *m = {CKM_RSA_PKCS, nullptr, 0};
    *cls = r == kWrapping ? CKO_PUBLIC_KEY : CKO_PRIVATE_KEY;
    return true;
  }
  *cls = CKO_SECRET_KEY;
  return secret_kind(key->kind) && xp11_sym_mechanism(key, mode, m);
}

// Class of a key to wrap or to make: an RSA private key or a secret kind.
bool target_class(uint32_t kind, CK_OBJECT_CLASS *cls) {
  if (kind == XP11_KIND_RSA_PRIVATE) {
    *cls = CKO_PRIVATE_KEY;
    return true;
  }
  *cls = CKO_SECRET_KEY;
  return secret_kind(kind);
}

CK_RV check(const XP11SessionContext *s, const XP11ObjectRecord *a, const XP11ObjectRecord *b,
            bool known) {
  if (!s->functions) return XRC_P11_NO_TABLE;
  if (!xp11_may_change(s, a) || !xp11_may_change(s, b)) return CKR_USER_NOT_LOGGED_IN;
  return known ? CKR_OK : CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV find(XP11SessionContext *s, XP11ObjectRecord *r, CK_OBJECT_CLASS cls) {
  return r->handle ? CKR_OK : xp11_find_by_label(s, r, cls);
}

CK_RV wrap(XP11SessionContext *s, XP11ObjectRecord *wk, XP11ObjectRecord *key, uint8_t *out,
           uint32_t *outLength, uint32_t mode) {
  CK_MECHANISM m;
  CK_OBJECT_CLASS wcls, kcls;
  bool known = key_mechanism(wk, mode, kWrapping, &m, &wcls) && target_class(key->kind, &kcls);
  CK_RV rv = check(s, wk, key, known);
  if (rv == CKR_OK) rv = find(s, wk, wcls);
  if (rv == CKR_OK) rv = find(s, key, kcls);
  if (rv != CKR_OK) return rv;
  CK_ULONG len = *outLength;
  {
    kv_hold h(s->lock);
    rv = s->functions->C_WrapKey(s->handle, &m, wk->handle, key->handle, out, &len);
  }
  if (rv == CKR_OK && out && len > *outLength) return CKR_GENERAL_ERROR;
  if ((rv == CKR_OK || rv == CKR_BUFFER_TOO_SMALL) && len <= UINT32_MAX)
    *outLength = static_cast<uint32_t>(len);
  return rv;
}

// The new key's template. CKA_VALUE_LEN only where the wrapped bytes are
// exactly the key (an AES key under ECB or CBC without padding): a module
// refuses a length that is not the key's.
void new_key_template(const XP11ObjectRecord *nk, CK_OBJECT_CLASS cls, uint32_t flags, bool exact,
                      uint32_t wrappedLength, xp11_tmpl &t) {
  XP11KindInfo k = {};
  (void)xp11_kind_info(nk->kind, &k);
  const auto *id = static_cast<const XP11Value *>(nk->value);
  t.label(nk, cls);
  t.ulong(CKA_KEY_TYPE, k.keyType);
  if (id)
    t.value(CKA_ID, *id);
  else
    t.bytes(CKA_ID, nullptr, 0);
  if (cls == CKO_PRIVATE_KEY) {
    t.flag(CKA_SENSITIVE, flags & XP11_SENSITIVE);
    t.flag(CKA_EXTRACTABLE, flags & XP11_EXTRACTABLE);
    t.flag(CKA_DECRYPT, true);
    t.flag(CKA_SIGN, true);
    t.flag(CKA_UNWRAP, flags & XP11_UNWRAP);
    t.flag(CKA_SIGN_RECOVER, true);
    return;
  }
  t.flag(CKA_ENCRYPT, true);
  t.flag(CKA_DECRYPT, true);
  t.flag(CKA_SENSITIVE, flags & XP11_SENSITIVE);
  t.flag(CKA_EXTRACTABLE, flags & XP11_EXTRACTABLE);
  t.flag(CKA_UNWRAP, flags & XP11_UNWRAP);
  t.flag(CKA_WRAP, flags & XP11_WRAP);
  if (nk->kind == XP11_KIND_AES && exact) t.ulong(CKA_VALUE_LEN, wrappedLength);
}

CK_RV unwrap(XP11SessionContext *s, XP11ObjectRecord *uk, const uint8_t *wrapped,
             uint32_t wrappedLength, XP11ObjectRecord *nk, uint32_t flags, uint32_t mode) {
  CK_MECHANISM m;
  CK_OBJECT_CLASS ucls, ncls;
  bool known = key_mechanism(uk, mode, kUnwrapping, &m, &ucls) && target_class(nk->kind, &ncls);
  CK_RV rv = check(s, uk, nk, known);
  if (rv == CKR_OK) rv = find(s, uk, ucls);
  if (rv == CKR_OK && !nk->handle) rv = xp11_label_free(s, nk, ncls);
  if (rv != CKR_OK) return rv;
  xp11_tmpl t;
  bool exact = ucls == CKO_SECRET_KEY && !xp11_mode_pads(mode);
  new_key_template(nk, ncls, flags, exact, wrappedLength, t);
  if (t.full) return CKR_GENERAL_ERROR;
  CK_OBJECT_HANDLE h = 0;
  {
    kv_hold hold(s->lock);
    rv = s->functions->C_UnwrapKey(s->handle, &m, uk->handle, const_cast<CK_BYTE *>(wrapped),
                                   wrappedLength, t.a, t.n, &h);
  }
  if (rv != CKR_OK) return rv;
  nk->handle = h;
  if (ncls == CKO_PRIVATE_KEY) (void)OrreryP11WritePublicFromPrivate(s, nk);
  return CKR_OK;
}

}  // namespace

xrc OrreryP11WrapKey(XP11SessionContext *session, XP11ObjectRecord *wrappingKey,
                     XP11ObjectRecord *key, uint8_t *output, uint32_t *outputLength,
                     uint32_t mode) {
  if (!session || !wrappingKey || !key || !outputLength)
    return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  return OrreryP11MapResult(wrap(session, wrappingKey, key, output, outputLength, mode));
}

xrc OrreryP11UnwrapKey(XP11SessionContext *session, XP11ObjectRecord *unwrappingKey,
                       const uint8_t *wrapped, uint32_t wrappedLength, XP11ObjectRecord *newKey,
                       uint32_t flags, uint32_t mode) {
  if (!session || !unwrappingKey || !newKey || (!wrapped && wrappedLength))
    return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  return OrreryP11MapResult(
      unwrap(session, unwrappingKey, wrapped, wrappedLength, newKey, flags, mode));
}
