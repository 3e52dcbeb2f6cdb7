// Secret-key readers (DES, double and triple DES, AES, RC4), with the
// identifier-only read of keys whose value the token keeps sensitive.
#include <cstring>

#include "platform/xmem.h"
#include "token/readers.h"

namespace {

// Every secret kind shares the XP11SecretValue layout.
const uint32_t kLayout = XP11_KIND_AES;

bool sensitive(CK_RV rv) {
  return rv == CKR_ATTRIBUTE_SENSITIVE || rv == CKR_INFORMATION_SENSITIVE;
}

// A fresh kind record holding the identifier alone; the handle stays.
CK_RV read_id_only(XP11SessionContext *s, XP11ObjectRecord *r, CK_ULONG idLength) {
  xp11_free_value(r, kLayout);
  if (idLength == CK_UNAVAILABLE_INFORMATION || idLength > UINT32_MAX) return CKR_GENERAL_ERROR;
  CK_RV rv = xp11_attach_value(r, kLayout);
  if (rv != CKR_OK) return rv;
  auto *v = static_cast<XP11SecretValue *>(r->value);
  uint32_t len = static_cast<uint32_t>(idLength);
  v->id.data = static_cast<uint8_t *>(zmxCryptMalloc(len));
  if (!v->id.data) return XRC_NO_MEMORY;
  std::memset(v->id.data, 0, len ? len : 1);
  v->id.length = len;
  CK_ATTRIBUTE t = {CKA_ID, v->id.data, idLength};
  rv = xp11_get_attrs(s, r->handle, &t, 1);
  if (rv == CKR_OK && t.ulValueLen < len) v->id.length = static_cast<uint32_t>(t.ulValueLen);
  return rv;
}

CK_RV read_secret(XP11SessionContext *s, XP11ObjectRecord *r, bool rc4) {
  if (!s->functions) return XRC_P11_NO_TABLE;
  if (!xp11_may_read(s, r)) return CKR_USER_NOT_LOGGED_IN;
  r->handle = 0;
  CK_RV rv = xp11_find_by_label(s, r, CKO_SECRET_KEY);
  if (rv != CKR_OK) return rv;
  r->value = nullptr;
  if ((rv = xp11_attach_value(r, kLayout)) != CKR_OK) return rv;
  CK_ULONG first[2] = {CK_UNAVAILABLE_INFORMATION, CK_UNAVAILABLE_INFORMATION};
  // The RC4 reader's first pass also asks for CKA_VALUE_LEN.
  rv = xp11_read_pairs_ex(s, r->handle, kXP11SecretAttrs, 2, rc4 ? 1 : 0,
                          static_cast<XP11Value *>(r->value), first);
  if (sensitive(rv)) rv = read_id_only(s, r, first[0]);
  if (rv != CKR_OK) {
    xp11_free_value(r, kLayout);
    r->handle = 0;
  }
  return rv;
}

xrc mapped(XP11SessionContext *s, XP11ObjectRecord *r, bool rc4) {
  if (!s || !r) return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  return OrreryP11MapResult(read_secret(s, r, rc4));
}

}  // namespace

xrc OrreryP11ReadSecretKey(XP11SessionContext *session, XP11ObjectRecord *record) {
  return mapped(session, record, false);
}

xrc OrreryP11ReadRC4Key(XP11SessionContext *session, XP11ObjectRecord *record) {
  return mapped(session, record, true);
}
