// Object kinds and kind records, the label search, the two-pass attribute
// read, the release routines and deletion.
#include "token/objects.h"

#include <cstring>

#include "platform/xmem.h"

namespace {

struct kind_row {
  uint32_t kind;
  XP11KindInfo info;
};

const kind_row kKinds[] = {
    {XP11_KIND_DATA, {CKO_DATA, CK_UNAVAILABLE_INFORMATION, 1, sizeof(XP11DataValue)}},
    {XP11_KIND_CERT, {CKO_CERTIFICATE, CK_UNAVAILABLE_INFORMATION, 5, sizeof(XP11CertValue)}},
    {XP11_KIND_RSA_PUBLIC, {CKO_PUBLIC_KEY, CKK_RSA, 3, sizeof(XP11RsaPublicValue)}},
    {XP11_KIND_RSA_PRIVATE, {CKO_PRIVATE_KEY, CKK_RSA, 9, sizeof(XP11RsaPrivateValue)}},
    {XP11_KIND_DES, {CKO_SECRET_KEY, CKK_DES, 3, sizeof(XP11SecretValue)}},
    {XP11_KIND_DES2, {CKO_SECRET_KEY, CKK_DES2, 3, sizeof(XP11SecretValue)}},
    {XP11_KIND_DES3, {CKO_SECRET_KEY, CKK_DES3, 3, sizeof(XP11SecretValue)}},
    {XP11_KIND_AES, {CKO_SECRET_KEY, CKK_AES, 3, sizeof(XP11SecretValue)}},
    {XP11_KIND_RC4, {CKO_SECRET_KEY, CKK_RC4, 3, sizeof(XP11SecretValue)}},
};

bool length_ok(CK_ULONG n) { return n != CK_UNAVAILABLE_INFORMATION && n <= UINT32_MAX; }

// After a value pass: a value shorter than its buffer keeps its own length;
// never a longer one.
void keep_shorter(const CK_ATTRIBUTE *t, uint32_t n, XP11Value *pairs) {
  for (uint32_t i = 0; i < n; i++)
    if (length_ok(t[i].ulValueLen) && t[i].ulValueLen < pairs[i].length)
      pairs[i].length = static_cast<uint32_t>(t[i].ulValueLen);
}

}  // namespace

const CK_ATTRIBUTE_TYPE kXP11DataAttrs[1] = {CKA_VALUE};
const CK_ATTRIBUTE_TYPE kXP11CertAttrs[5] = {CKA_SUBJECT, CKA_ID, CKA_ISSUER, CKA_SERIAL_NUMBER,
                                             CKA_VALUE};
const CK_ATTRIBUTE_TYPE kXP11RsaAttrs[3] = {CKA_ID, CKA_MODULUS, CKA_PUBLIC_EXPONENT};
const CK_ATTRIBUTE_TYPE kXP11SecretAttrs[3] = {CKA_ID, CKA_VALUE, CKA_VALUE_LEN};

bool xp11_kind_info(uint32_t kind, XP11KindInfo *out) {
  for (const auto &k : kKinds)
    if (k.kind == kind) {
      *out = k.info;
      return true;
    }
  return false;
}

bool xp11_may_read(const XP11SessionContext *s, const XP11ObjectRecord *r) {
  return r->isPrivate != 1 || OrreryP11UserState(s->info.state);
}

bool xp11_may_change(const XP11SessionContext *s, const XP11ObjectRecord *r) {
  return r->isPrivate != 1 || s->info.state == CKS_RW_USER_FUNCTIONS;
}

CK_RV xp11_search(XP11SessionContext *s, CK_ATTRIBUTE *tmpl, CK_ULONG n,
                  CK_OBJECT_HANDLE found[kXP11MaxFound], CK_ULONG *count) {
  XP11FunctionTable *t = s->functions;
  CK_ULONG got = 0;
  CK_RV rv;
  {
    kv_hold h(s->lock);
    rv = t->C_FindObjectsInit(s->handle, tmpl, n);
    if (rv == CKR_OK) {
      rv = t->C_FindObjects(s->handle, found, kXP11MaxFound, &got);
      (void)t->C_FindObjectsFinal(s->handle);
    }
  }
  // A module may not report more than it was asked for.
  *count = rv == CKR_OK ? (got > kXP11MaxFound ? kXP11MaxFound : got) : 0;
  return rv;
}

CK_RV xp11_search_one(XP11SessionContext *s, CK_ATTRIBUTE *tmpl, CK_ULONG n,
                      CK_OBJECT_HANDLE *handle) {
  CK_OBJECT_HANDLE found[kXP11MaxFound] = {};
  CK_ULONG count = 0;
  CK_RV rv = xp11_search(s, tmpl, n, found, &count);
  if (rv != CKR_OK) return rv;
  if (count == 0) return XRC_P11_NOT_FOUND;
  if (count > 1) return XRC_P11_AMBIGUOUS;
  *handle = found[0];
  return CKR_OK;
}

uint32_t xp11_label_length(const XP11ObjectRecord *r) {
  return static_cast<uint32_t>(strnlen(r->label, kXP11MaxLabel));
}

void xp11_label_template(const XP11ObjectRecord *r, uint32_t labelLength, CK_OBJECT_CLASS *cls,
                         CK_BBOOL *yes, CK_BBOOL *priv, CK_ATTRIBUTE tmpl[4]) {
  *yes = CK_TRUE;
  *priv = r->isPrivate;
  if (labelLength > kXP11MaxLabel) labelLength = kXP11MaxLabel;
  tmpl[0] = {CKA_CLASS, cls, sizeof(*cls)};
  tmpl[1] = {CKA_TOKEN, yes, sizeof(*yes)};
  tmpl[2] = {CKA_PRIVATE, priv, sizeof(*priv)};
  tmpl[3] = {CKA_LABEL, const_cast<char *>(r->label), labelLength};
}

CK_RV xp11_find_by_label(XP11SessionContext *s, XP11ObjectRecord *r, CK_OBJECT_CLASS cls) {
  CK_BBOOL yes, priv;
  CK_ATTRIBUTE tmpl[4];
  xp11_label_template(r, xp11_label_length(r), &cls, &yes, &priv, tmpl);
  CK_OBJECT_HANDLE h = 0;
  CK_RV rv = xp11_search_one(s, tmpl, 4, &h);
  if (rv == CKR_OK) r->handle = h;
  return rv;
}

CK_RV xp11_label_free(XP11SessionContext *s, XP11ObjectRecord *r, CK_OBJECT_CLASS cls) {
  CK_BBOOL yes, priv;
  CK_ATTRIBUTE tmpl[4];
  xp11_label_template(r, xp11_label_length(r), &cls, &yes, &priv, tmpl);
  CK_OBJECT_HANDLE found[kXP11MaxFound] = {};
  CK_ULONG count = 0;
  CK_RV rv = xp11_search(s, tmpl, 4, found, &count);
  if (rv != CKR_OK) return rv;
  if (count == 0) return CKR_OK;
  return count == 1 ? XRC_P11_EXISTS : XRC_P11_AMBIGUOUS;
}

CK_RV xp11_get_attrs(XP11SessionContext *s, CK_OBJECT_HANDLE h, CK_ATTRIBUTE *t, CK_ULONG n) {
  kv_hold hold(s->lock);
  return s->functions->C_GetAttributeValue(s->handle, h, t, n);
}

CK_RV xp11_read_pairs(XP11SessionContext *s, CK_OBJECT_HANDLE h, const CK_ATTRIBUTE_TYPE *types,
                      uint32_t n, XP11Value *pairs) {
  return xp11_read_pairs_ex(s, h, types, n, 0, pairs, nullptr);
}

CK_RV xp11_read_pairs_ex(XP11SessionContext *s, CK_OBJECT_HANDLE h, const CK_ATTRIBUTE_TYPE *types,
                         uint32_t n, uint32_t firstOnly, XP11Value *pairs, CK_ULONG *firstLengths) {
  const uint32_t kMax = 8;
  if (n == 0 || n + firstOnly > kMax) return CKR_ARGUMENTS_BAD;
  CK_ATTRIBUTE t[kMax];
  for (uint32_t i = 0; i < n + firstOnly; i++) t[i] = {types[i], nullptr, 0};
  CK_RV rv = xp11_get_attrs(s, h, t, n + firstOnly);
  if (firstLengths)
    for (uint32_t i = 0; i < n; i++) firstLengths[i] = t[i].ulValueLen;
  if (rv != CKR_OK) return rv;
  for (uint32_t i = 0; i < n + firstOnly; i++)
    if (!length_ok(t[i].ulValueLen)) return CKR_GENERAL_ERROR;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t len = static_cast<uint32_t>(t[i].ulValueLen);
    auto *buf = static_cast<uint8_t *>(zmxCryptMalloc(len));
    if (!buf) return XRC_NO_MEMORY;
    std::memset(buf, 0, len ? len : 1);
    pairs[i] = {buf, len};
    t[i].pValue = buf;
  }
  if ((rv = xp11_get_attrs(s, h, t, n)) != CKR_OK) return rv;
  keep_shorter(t, n, pairs);
  return CKR_OK;
}

CK_RV xp11_reread_pairs(XP11SessionContext *s, CK_OBJECT_HANDLE h, const CK_ATTRIBUTE_TYPE *types,
                        uint32_t n, XP11Value *pairs) {
  const uint32_t kMax = 8;
  if (n == 0 || n > kMax) return CKR_ARGUMENTS_BAD;
  CK_ATTRIBUTE t[kMax];
  for (uint32_t i = 0; i < n; i++) t[i] = {types[i], pairs[i].data, pairs[i].length};
  CK_RV rv = xp11_get_attrs(s, h, t, n);
  if (rv != CKR_OK) return rv;
  keep_shorter(t, n, pairs);
  return CKR_OK;
}

CK_RV xp11_attach_value(XP11ObjectRecord *r, uint32_t kind) {
  XP11KindInfo k;
  if (!xp11_kind_info(kind, &k)) return CKR_FUNCTION_NOT_SUPPORTED;
  void *v = zmxCryptMalloc(k.size);
  if (!v) return XRC_NO_MEMORY;
  std::memset(v, 0, k.size);
  r->value = v;
  return CKR_OK;
}

void xp11_free_pair(XP11Value *v) {
  if (v->data) zmxCryptFreeSecret(v->data, v->length);
  v->data = nullptr;
  v->length = 0;
}

void xp11_free_value(XP11ObjectRecord *r, uint32_t kind) {
  XP11KindInfo k;
  if (!r->value || !xp11_kind_info(kind, &k)) return;
  // Every kind record starts with its value pairs; all values are wiped.
  auto *pairs = static_cast<XP11Value *>(r->value);
  for (uint32_t i = 0; i < k.pairs; i++) xp11_free_pair(&pairs[i]);
  zmxCryptFreeSecret(r->value, k.size);
  r->value = nullptr;
}

void OrreryP11FreeObjectRecord(XP11ObjectRecord *record) {
  if (!record) return;
  xp11_free_value(record, record->kind);
  record->handle = 0;
}

static CK_RV destroy(XP11SessionContext *s, CK_OBJECT_HANDLE h) {
  kv_hold hold(s->lock);
  return s->functions->C_DestroyObject(s->handle, h);
}

static CK_RV delete_object(XP11SessionContext *s, XP11ObjectRecord *r) {
  if (!s->functions) return XRC_P11_NO_TABLE;
  if (!xp11_may_change(s, r)) return CKR_USER_NOT_LOGGED_IN;
  XP11KindInfo k;
  if (!xp11_kind_info(r->kind, &k)) return CKR_FUNCTION_NOT_SUPPORTED;
  if (r->handle) return destroy(s, r->handle);
  CK_BBOOL yes, priv;
  CK_ATTRIBUTE tmpl[4];
  xp11_label_template(r, r->labelLength, &k.cls, &yes, &priv, tmpl);
  CK_OBJECT_HANDLE found[kXP11MaxFound] = {};
  CK_ULONG count = 0;
  CK_RV rv = xp11_search(s, tmpl, 4, found, &count);
  if (rv != CKR_OK) return rv;
  if (count == 0) return XRC_P11_NOT_FOUND;
  for (CK_ULONG i = 0; i < count; i++)
    if ((rv = destroy(s, found[i])) != CKR_OK) return rv;
  return CKR_OK;
}

xrc OrreryP11DeleteObject(XP11SessionContext *session, XP11ObjectRecord *record) {
  if (!session || !record) return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  return OrreryP11MapResult(delete_object(session, record));
}
