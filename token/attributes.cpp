// Relabelling, CKA_EXTRACTABLE, secret-key lookup and value read, and the
// vendor data-object read.
#include "token/attributes.h"

#include <cstring>

#include "platform/xmem.h"

namespace {

// Works on single token objects: renames them, sets CKA_EXTRACTABLE, reads secret values and
// fetches vendor data by label. The exported functions check their arguments and hand over to
// helpers that return a CK_RV, which OrreryP11MapResult turns into the xrc at the end; some XRC
// codes therefore travel as CK_RV. Renaming, CKA_EXTRACTABLE and the plain lookup go through
// locate, which leaves the object's handle in the record for the next step. The calls made here
// straight into the function table hold the session lock.
CK_RV class_of(uint32_t kind, CK_OBJECT_CLASS *cls) {
  XP11KindInfo k;
  if (!xp11_kind_info(kind, &k)) return CKR_FUNCTION_NOT_SUPPORTED;
  *cls = k.cls;
  return CKR_OK;
}

// The record's object, found by label unless it has a handle.
CK_RV locate(XP11SessionContext *s, XP11ObjectRecord *r, CK_OBJECT_CLASS *cls) {
  if (!s->functions) return XRC_P11_NO_TABLE;
  CK_RV rv = class_of(r->kind, cls);
  // A handle already in the record is used as it stands, with no search, so it must still belong
  // to the object that the caller means.
  if (rv == CKR_OK && !r->handle) rv = xp11_find_by_label(s, r, *cls);
  return rv;
}

CK_RV set_attr(XP11SessionContext *s, CK_OBJECT_HANDLE h, CK_ATTRIBUTE *a) {
  kv_hold hold(s->lock);
  return s->functions->C_SetAttributeValue(s->handle, h, a, 1);
}

// Any object of the class and private flag under the label: 9101.
CK_RV label_unused(XP11SessionContext *s, const XP11ObjectRecord *r, CK_OBJECT_CLASS cls,
                   const char *label, uint32_t n) {
  CK_BBOOL yes, priv;
  CK_ATTRIBUTE tmpl[4];
  xp11_label_template(r, n, &cls, &yes, &priv, tmpl);
  // The template is filled from the record, which names the object as it is now. Entry 3 is
  // pointed at the new label, whose length n went in above.
  tmpl[3].pValue = const_cast<char *>(label);
  CK_OBJECT_HANDLE found[kXP11MaxFound] = {};
  CK_ULONG count = 0;
  CK_RV rv = xp11_search(s, tmpl, 4, found, &count);
  if (rv != CKR_OK) return rv;
  return count ? static_cast<CK_RV>(XRC_P11_EXISTS) : CKR_OK;
}

CK_RV relabel(XP11SessionContext *s, XP11ObjectRecord *r, const char *label, uint32_t n) {
  CK_OBJECT_CLASS cls;
  CK_RV rv = locate(s, r, &cls);
  // Giving an object the label it already has is refused too, since the search finds the object
  // itself.
  if (rv == CKR_OK) rv = label_unused(s, r, cls, label, n);
  if (rv != CKR_OK) return rv;
  CK_ATTRIBUTE a = {CKA_LABEL, const_cast<char *>(label), n};
  return set_attr(s, r->handle, &a);
}

bool key_kind(uint32_t kind) {
  XP11KindInfo k;
  return xp11_kind_info(kind, &k) && (k.cls == CKO_SECRET_KEY || k.cls == CKO_PRIVATE_KEY);
}

CK_RV set_extractable(XP11SessionContext *s, XP11ObjectRecord *r, uint8_t value) {
  if (!s->functions) return XRC_P11_NO_TABLE;
  // Only secret and private keys pass; a kind of another class is refused before the token is
  // asked.
  if (!key_kind(r->kind)) return CKR_FUNCTION_NOT_SUPPORTED;
  CK_OBJECT_CLASS cls;
  CK_RV rv = locate(s, r, &cls);
  if (rv != CKR_OK) return rv;
  CK_BBOOL b = value;
  CK_ATTRIBUTE a = {CKA_EXTRACTABLE, &b, sizeof(b)};
  return set_attr(s, r->handle, &a);
}

// Every secret kind shares the XP11SecretValue layout.
const uint32_t kSecretLayout = XP11_KIND_AES;

CK_RV read_secret_value(XP11SessionContext *s, XP11ObjectRecord *r) {
  if (!s->functions) return XRC_P11_NO_TABLE;
  CK_OBJECT_CLASS cls;
  if (class_of(r->kind, &cls) != CKR_OK || cls != CKO_SECRET_KEY) return CKR_FUNCTION_NOT_SUPPORTED;
  if (!xp11_may_read(s, r)) return CKR_USER_NOT_LOGGED_IN;
  // Clearing the handle forces a search by label, so unlike in locate an old handle is not reused.
  r->handle = 0;
  CK_RV rv = xp11_find_by_label(s, r, CKO_SECRET_KEY);
  if (rv != CKR_OK) return rv;
  // An earlier value is not freed here. It may be the caller's own storage, so the caller must
  // release whatever it had allocated.
  r->value = nullptr;
  rv = xp11_attach_value(r, kSecretLayout);
  // An RC4 key's first pass asks for CKA_VALUE_LEN as well.
  uint32_t more = r->kind == XP11_KIND_RC4 ? 1 : 0;
  if (rv == CKR_OK)
    rv = xp11_read_pairs_ex(s, r->handle, kXP11SecretAttrs, 2, more,
                            static_cast<XP11Value *>(r->value), nullptr);
  // On failure the value, which may be partly filled, is released and the handle cleared, so a
  // failed read leaves no partial result in the record.
  if (rv != CKR_OK) {
    xp11_free_value(r, kSecretLayout);
    r->handle = 0;
  }
  return rv;
}

// Under one hold: the search, then the value of the first object found.
CK_RV read_vendor(XP11SessionContext *s, const char *label, uint8_t *buf, CK_ULONG *length) {
  CK_OBJECT_CLASS cls = kXP11VendorDataClass;
  CK_BBOOL yes = CK_TRUE;
  CK_ATTRIBUTE tmpl[3] = {{CKA_CLASS, &cls, sizeof(cls)},
                          {CKA_TOKEN, &yes, sizeof(yes)},
                          {CKA_LABEL, const_cast<char *>(label), std::strlen(label)}};
  XP11FunctionTable *t = s->functions;
  kv_hold h(s->lock);
  CK_RV rv = t->C_FindObjectsInit(s->handle, tmpl, 3);
  if (rv != CKR_OK) return rv;
  CK_OBJECT_HANDLE found = 0;
  CK_ULONG count = 0;
  // One object is asked for. Once started, the search is closed whatever this call returns,
  // because a session with a search still open cannot begin another.
  rv = t->C_FindObjects(s->handle, &found, 1, &count);
  (void)t->C_FindObjectsFinal(s->handle);
  *length = 0;
  // No match is not an error: the result stays CKR_OK with length 0, and the caller of the
  // exported function gets null data.
  if (rv != CKR_OK || count == 0) return rv;
  CK_ATTRIBUTE a = {CKA_VALUE, buf, kXP11MaxVendorValue};
  rv = t->C_GetAttributeValue(s->handle, found, &a, 1);
  if (rv != CKR_OK) return rv;
  if (a.ulValueLen == CK_UNAVAILABLE_INFORMATION) return CKR_GENERAL_ERROR;
  // A module may report more than the buffer holds.
  *length = a.ulValueLen < kXP11MaxVendorValue ? a.ulValueLen : kXP11MaxVendorValue;
  return CKR_OK;
}

CK_RV vendor_value(XP11SessionContext *s, const char *label, uint8_t **data, uint32_t *dataLength) {
  uint8_t buf[kXP11MaxVendorValue];
  CK_ULONG n = 0;
  CK_RV rv = read_vendor(s, label, buf, &n);
  if (rv == CKR_OK && n) {
    // The copy has exactly n bytes and passes to the caller, who must free it. An empty value
    // allocates nothing.
    auto *copy = static_cast<uint8_t *>(zmxCryptMalloc(static_cast<uint32_t>(n)));
    if (copy) {
      std::memcpy(copy, buf, n);
      *data = copy;
      *dataLength = static_cast<uint32_t>(n);
    } else {
      rv = XRC_NO_MEMORY;
    }
  }
  // Reached after a failed read or allocation as well, because buf may hold value bytes by then.
  kv_wipe(buf, sizeof(buf));
  return rv;
}

}  // namespace

xrc OrreryP11ChangeObjectLabel(XP11SessionContext *session, XP11ObjectRecord *record,
                               const char *newLabel) {
  // Scanning one byte past the limit is enough to tell a label that is too long from one that just
  // fits, without reading further. An empty label passes.
  size_t n = newLabel ? strnlen(newLabel, kXP11MaxLabel + 1) : 0;
  if (!session || !record || !newLabel || n > kXP11MaxLabel)
    return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  return OrreryP11MapResult(relabel(session, record, newLabel, static_cast<uint32_t>(n)));
}

xrc OrreryP11SetExtractable(XP11SessionContext *session, XP11ObjectRecord *record, uint8_t value) {
  if (value > 1 || !session || !record) return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  return OrreryP11MapResult(set_extractable(session, record, value));
}

xrc OrreryP11FindObject(XP11SessionContext *session, XP11ObjectRecord *record) {
  if (!session || !record) return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  CK_OBJECT_CLASS cls;
  return OrreryP11MapResult(locate(session, record, &cls));
}

xrc OrreryP11ReadSecretKeyValue(XP11SessionContext *session, XP11ObjectRecord *record) {
  if (!session || !record) return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  return OrreryP11MapResult(read_secret_value(session, record));
}

xrc OrreryP11ReadVendorDataObject(XP11SessionContext *session, const char *label, uint8_t **data,
                                  uint32_t *dataLength) {
  if (!session || !label || !data || !dataLength) return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  if (!session->functions) return OrreryP11MapResult(XRC_P11_NO_TABLE);
  *data = nullptr;
  *dataLength = 0;
  return OrreryP11MapResult(vendor_value(session, label, data, dataLength));
}
