// Token object writers: one template per kind, a uniqueness search over its
// first four entries, then C_CreateObject.
#include "token/writers.h"

#include <cstring>

#include "platform/xmem.h"
#include "token/readers.h"
#include "token/template.h"

namespace {

const char kApplication[] = "Orrery-P11";  // written with its NUL

template <class T> T *value_of(XP11ObjectRecord *r) { return static_cast<T *>(r->value); }

// The search over the first four entries, then the creation (two holds).
CK_RV create(XP11SessionContext *s, XP11ObjectRecord *r, xp11_tmpl &t) {
  if (t.full) return CKR_GENERAL_ERROR;
  CK_RV rv = xp11_label_free(s, r, *static_cast<CK_OBJECT_CLASS *>(t.a[0].pValue));
  if (rv != CKR_OK) return rv;
  kv_hold h(s->lock);
  return s->functions->C_CreateObject(s->handle, t.a, t.n, &r->handle);
}

// Common start of every writer: 9111 without a table, 9006 without a record
// or its kind record.
CK_RV usable(XP11SessionContext *s, XP11ObjectRecord *r) {
  if (!s || !r || !r->value) return CKR_ARGUMENTS_BAD;
  return s->functions ? CKR_OK : static_cast<CK_RV>(XRC_P11_NO_TABLE);
}

xrc write_secret(XP11SessionContext *s, XP11ObjectRecord *r, uint32_t flags, CK_KEY_TYPE type) {
  CK_RV rv = usable(s, r);
  if (rv != CKR_OK) return OrreryP11MapResult(rv);
  auto *v = value_of<XP11SecretValue>(r);
  xp11_tmpl t;
  t.label(r, CKO_SECRET_KEY);
  t.ulong(CKA_KEY_TYPE, type);
  t.value(CKA_ID, v->id);
  t.flag(CKA_ENCRYPT, true);
  t.flag(CKA_DECRYPT, true);
  t.flag(CKA_SIGN, true);
  t.flag(CKA_VERIFY, true);
  t.value(CKA_VALUE, v->value);
  if (type == CKK_RC4) t.ulong(CKA_VALUE_LEN, v->value.length);
  if (!(flags & XP11_OMIT_WRAP)) t.flag(CKA_WRAP, flags & XP11_WRAP);
  if (!(flags & XP11_OMIT_UNWRAP)) t.flag(CKA_UNWRAP, flags & XP11_UNWRAP);
  if (!(flags & XP11_OMIT_SENSITIVE)) t.flag(CKA_SENSITIVE, flags & XP11_SENSITIVE);
  if (!(flags & XP11_OMIT_EXTRACTABLE)) t.flag(CKA_EXTRACTABLE, flags & XP11_EXTRACTABLE);
  return OrreryP11MapResult(create(s, r, t));
}

uint8_t odd_parity(uint8_t b) {
  uint8_t ones = 0;
  for (int i = 1; i < 8; i++) ones += (b >> i) & 1;
  return static_cast<uint8_t>((b & 0xFE) | ((ones & 1) ? 0 : 1));
}

bool is_des(uint32_t kind) {
  return kind == XP11_KIND_DES || kind == XP11_KIND_DES2 || kind == XP11_KIND_DES3;
}

xrc write_by_kind(XP11SessionContext *s, XP11ObjectRecord *r, uint32_t flags, bool secretOnly) {
  if (!r) return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  if (is_des(r->kind) && r->value) OrreryP11SetDESParity(&value_of<XP11SecretValue>(r)->value);
  switch (r->kind) {
    case XP11_KIND_DATA:
      if (!secretOnly) return OrreryP11WriteDataObject(s, r);
      break;
    case XP11_KIND_CERT:
      if (!secretOnly) return OrreryP11WriteCertObject(s, r);
      break;
    case XP11_KIND_RSA_PUBLIC:
      if (!secretOnly) return OrreryP11WriteRSAPublicKey(s, r, flags);
      break;
    case XP11_KIND_RSA_PRIVATE:
      if (!secretOnly) return OrreryP11WriteRSAPrivateKey(s, r, flags);
      break;
    case XP11_KIND_DES:
      return OrreryP11WriteDESKey(s, r, flags);
    case XP11_KIND_DES2:
      return OrreryP11WriteDES2Key(s, r, flags);
    case XP11_KIND_DES3:
      return OrreryP11WriteDES3Key(s, r, flags);
    case XP11_KIND_RC4:
      return OrreryP11WriteRC4Key(s, r, flags);
    default:
      break;
  }
  return OrreryP11MapResult(CKR_FUNCTION_NOT_SUPPORTED);
}

bool copy_value(XP11Value *to, const XP11Value &from) {
  *to = {nullptr, 0};
  if (!from.data || !from.length) return true;
  to->data = static_cast<uint8_t *>(zmxCryptMalloc(from.length));
  if (!to->data) return false;
  std::memcpy(to->data, from.data, from.length);
  to->length = from.length;
  return true;
}

}  // namespace

void OrreryP11SetDESParity(XP11Value *value) {
  if (!value || !value->data || static_cast<int32_t>(value->length) <= 0) return;
  for (uint32_t i = 0; i < value->length; i++) value->data[i] = odd_parity(value->data[i]);
}

xrc OrreryP11WriteDataObject(XP11SessionContext *s, XP11ObjectRecord *r) {
  CK_RV rv = usable(s, r);
  if (rv != CKR_OK) return OrreryP11MapResult(rv);
  xp11_tmpl t;
  t.label(r, CKO_DATA);
  t.bytes(CKA_APPLICATION, kApplication, sizeof(kApplication));
  t.value(CKA_VALUE, value_of<XP11DataValue>(r)->value);
  return OrreryP11MapResult(create(s, r, t));
}

xrc OrreryP11WriteCertObject(XP11SessionContext *s, XP11ObjectRecord *r) {
  CK_RV rv = usable(s, r);
  if (rv != CKR_OK) return OrreryP11MapResult(rv);
  auto *v = value_of<XP11CertValue>(r);
  xp11_tmpl t;
  t.label(r, CKO_CERTIFICATE);
  t.value(CKA_SUBJECT, v->subject);
  t.value(CKA_VALUE, v->value);
  t.ulong(CKA_CERTIFICATE_TYPE, CKC_X_509);
  if (v->issuer.data) t.value(CKA_ISSUER, v->issuer);
  if (v->serial.data) t.value(CKA_SERIAL_NUMBER, v->serial);
  if (v->id.data) t.value(CKA_ID, v->id);
  return OrreryP11MapResult(create(s, r, t));
}

xrc OrreryP11WriteRSAPublicKey(XP11SessionContext *s, XP11ObjectRecord *r, uint32_t flags) {
  CK_RV rv = usable(s, r);
  if (rv != CKR_OK) return OrreryP11MapResult(rv);
  auto *v = value_of<XP11RsaPublicValue>(r);
  xp11_tmpl t;
  t.label(r, CKO_PUBLIC_KEY);
  t.ulong(CKA_KEY_TYPE, CKK_RSA);
  t.value(CKA_ID, v->id);
  t.flag(CKA_ENCRYPT, true);
  t.flag(CKA_VERIFY, true);
  t.flag(CKA_WRAP, flags & XP11_WRAP);
  t.flag(CKA_VERIFY_RECOVER, true);
  t.value(CKA_MODULUS, v->modulus);
  t.value(CKA_PUBLIC_EXPONENT, v->exponent);
  return OrreryP11MapResult(create(s, r, t));
}

xrc OrreryP11WriteRSAPrivateKey(XP11SessionContext *s, XP11ObjectRecord *r, uint32_t flags) {
  CK_RV rv = usable(s, r);
  if (rv != CKR_OK) return OrreryP11MapResult(rv);
  if (r->isPrivate == 1 && s->info.state != CKS_RW_USER_FUNCTIONS)
    return OrreryP11MapResult(CKR_USER_NOT_LOGGED_IN);
  auto *v = value_of<XP11RsaPrivateValue>(r);
  xp11_tmpl t;
  t.label(r, CKO_PRIVATE_KEY);
  t.ulong(CKA_KEY_TYPE, CKK_RSA);
  t.value(CKA_ID, v->id);
  t.flag(CKA_SENSITIVE, flags & XP11_SENSITIVE);
  t.flag(CKA_DECRYPT, true);
  t.flag(CKA_SIGN, true);
  t.flag(CKA_SIGN_RECOVER, true);
  t.flag(CKA_UNWRAP, flags & XP11_UNWRAP);
  t.value(CKA_MODULUS, v->modulus);
  t.value(CKA_PUBLIC_EXPONENT, v->publicExponent);
  t.value(CKA_PRIVATE_EXPONENT, v->privateExponent);
  t.value(CKA_PRIME_1, v->prime1);
  t.value(CKA_PRIME_2, v->prime2);
  t.value(CKA_EXPONENT_1, v->exponent1);
  t.value(CKA_EXPONENT_2, v->exponent2);
  t.value(CKA_COEFFICIENT, v->coefficient);
  return OrreryP11MapResult(create(s, r, t));
}

xrc OrreryP11WriteDESKey(XP11SessionContext *s, XP11ObjectRecord *r, uint32_t flags) {
  return write_secret(s, r, flags, CKK_DES);
}
xrc OrreryP11WriteDES2Key(XP11SessionContext *s, XP11ObjectRecord *r, uint32_t flags) {
  return write_secret(s, r, flags, CKK_DES2);
}
xrc OrreryP11WriteDES3Key(XP11SessionContext *s, XP11ObjectRecord *r, uint32_t flags) {
  return write_secret(s, r, flags, CKK_DES3);
}
xrc OrreryP11WriteRC4Key(XP11SessionContext *s, XP11ObjectRecord *r, uint32_t flags) {
  return write_secret(s, r, flags, CKK_RC4);
}

xrc OrreryP11WriteObject(XP11SessionContext *s, XP11ObjectRecord *r, uint32_t flags) {
  return write_by_kind(s, r, flags, false);
}

xrc OrreryP11WriteSecretKey(XP11SessionContext *s, XP11ObjectRecord *r, uint32_t flags) {
  return write_by_kind(s, r, flags, true);
}

xrc OrreryP11WritePublicFromPrivate(XP11SessionContext *s, const XP11ObjectRecord *record) {
  if (!s || !record) return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  // The key itself when the record names it (a fresh unwrap or generation),
  // with the record's own private flag; never another object by its label.
  XP11ObjectRecord priv = {};
  std::memcpy(priv.label, record->label, xp11_label_length(record));
  priv.labelLength = xp11_label_length(record);
  priv.kind = XP11_KIND_RSA_PRIVATE;
  priv.handle = record->handle;
  priv.isPrivate = record->handle ? record->isPrivate : 1;
  xrc rc = OrreryP11ReadRSAPrivateKey(s, &priv);
  if (rc != XRC_OK) {
    OrreryP11FreeObjectRecord(&priv);
    return rc;
  }
  auto *read = static_cast<XP11RsaPrivateValue *>(priv.value);
  XP11RsaPublicValue pv = {};
  XP11ObjectRecord pub = {};
  std::memcpy(pub.label, priv.label, priv.labelLength);
  pub.labelLength = priv.labelLength;
  pub.kind = XP11_KIND_RSA_PUBLIC;
  pub.value = &pv;
  if (copy_value(&pv.id, read->id) && copy_value(&pv.modulus, read->modulus) &&
      copy_value(&pv.exponent, read->publicExponent))
    rc = OrreryP11WriteRSAPublicKey(s, &pub, XP11_WRAP);
  else
    rc = XRC_NO_MEMORY;
  xp11_free_pair(&pv.id);
  xp11_free_pair(&pv.modulus);
  xp11_free_pair(&pv.exponent);
  OrreryP11FreeObjectRecord(&priv);
  return rc;
}
