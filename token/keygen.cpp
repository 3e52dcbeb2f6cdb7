// Key generation on the token: an RSA key pair with C_GenerateKeyPair, DES,
// DES2, DES3, AES and RC4 keys with C_GenerateKey. Labels are checked first.
#include "token/template.h"
#include "token/writers.h"

namespace {

const CK_BYTE kExponent[] = {0x01, 0x00, 0x01};

CK_RV start(XP11SessionContext *s, XP11ObjectRecord *r) {
  if (!s || !r || !r->value) return CKR_ARGUMENTS_BAD;
  return s->functions ? CKR_OK : static_cast<CK_RV>(XRC_P11_NO_TABLE);
}

CK_OBJECT_CLASS class_of(const xp11_tmpl &t) { return *static_cast<CK_OBJECT_CLASS *>(t.a[0].pValue); }

// Label check of the template's first four entries, then C_GenerateKey with
// the template from entry `from` on.
xrc generate(XP11SessionContext *s, XP11ObjectRecord *r, xp11_tmpl &t, CK_ULONG from,
             CK_MECHANISM_TYPE mech) {
  if (t.full) return OrreryP11MapResult(CKR_GENERAL_ERROR);
  CK_RV rv = xp11_label_free(s, r, class_of(t));
  if (rv == CKR_OK) {
    CK_MECHANISM m = {mech, nullptr, 0};
    kv_hold h(s->lock);
    rv = s->functions->C_GenerateKey(s->handle, &m, t.a + from, t.n - from, &r->handle);
  }
  return OrreryP11MapResult(rv);
}

// DES, DES2, DES3 and RC4: no key type (the mechanism gives it), every flag.
xrc generate_plain(XP11SessionContext *s, XP11ObjectRecord *r, uint32_t flags,
                   CK_MECHANISM_TYPE mech, bool rc4) {
  CK_RV rv = start(s, r);
  if (rv != CKR_OK) return OrreryP11MapResult(rv);
  auto *v = static_cast<XP11SecretValue *>(r->value);
  xp11_tmpl t;
  t.label(r, CKO_SECRET_KEY);
  t.value(CKA_ID, v->id);
  t.flag(CKA_ENCRYPT, true);
  t.flag(CKA_DECRYPT, true);
  t.flag(CKA_WRAP, flags & XP11_WRAP);
  t.flag(CKA_UNWRAP, flags & XP11_UNWRAP);
  t.flag(CKA_SIGN, true);
  t.flag(CKA_VERIFY, true);
  if (rc4) t.ulong(CKA_VALUE_LEN, v->value.length);
  t.flag(CKA_SENSITIVE, flags & XP11_SENSITIVE);
  t.flag(CKA_EXTRACTABLE, flags & XP11_EXTRACTABLE);
  return generate(s, r, t, 1, mech);
}

// The flag entries a module refused: fixed values, for the one retry.
void fallback_flags(xp11_tmpl &t) {
  const struct {
    CK_ATTRIBUTE_TYPE type;
    CK_BBOOL value;
  } kFixed[] = {{CKA_WRAP, CK_FALSE}, {CKA_UNWRAP, CK_FALSE}, {CKA_SENSITIVE, CK_TRUE},
                {CKA_EXTRACTABLE, CK_FALSE}};
  for (const auto &f : kFixed)
    if (CK_BBOOL *b = t.flag_at(f.type)) *b = f.value;
}

}  // namespace

xrc OrreryP11GenerateRSAKeyPair(XP11SessionContext *s, XP11ObjectRecord *pubRec,
                                XP11ObjectRecord *privRec, uint32_t flags) {
  CK_RV rv = start(s, pubRec);
  if (rv == CKR_OK) rv = start(s, privRec);
  if (rv != CKR_OK) return OrreryP11MapResult(rv);
  auto *pv = static_cast<XP11RsaPublicValue *>(pubRec->value);
  auto *kv = static_cast<XP11RsaPrivateValue *>(privRec->value);
  xp11_tmpl pub, priv;
  pub.label(pubRec, CKO_PUBLIC_KEY);
  pub.value(CKA_ID, pv->id);
  pub.flag(CKA_ENCRYPT, true);
  pub.flag(CKA_VERIFY, true);
  pub.flag(CKA_VERIFY_RECOVER, true);
  pub.ulong(CKA_MODULUS_BITS, pv->modulusBits);
  pub.bytes(CKA_PUBLIC_EXPONENT, kExponent, sizeof(kExponent));
  if (!(flags & XP11_OMIT_WRAP)) pub.flag(CKA_WRAP, flags & XP11_WRAP);
  priv.label(privRec, CKO_PRIVATE_KEY);
  priv.value(CKA_ID, kv->id);
  priv.flag(CKA_DECRYPT, true);
  priv.flag(CKA_SIGN, true);
  priv.flag(CKA_SIGN_RECOVER, true);
  if (!(flags & XP11_OMIT_UNWRAP)) priv.flag(CKA_UNWRAP, flags & XP11_UNWRAP);
  if (!(flags & XP11_OMIT_SENSITIVE)) priv.flag(CKA_SENSITIVE, flags & XP11_SENSITIVE);
  if (!(flags & XP11_OMIT_EXTRACTABLE)) priv.flag(CKA_EXTRACTABLE, flags & XP11_EXTRACTABLE);
  if (pub.full || priv.full) return OrreryP11MapResult(CKR_GENERAL_ERROR);
  // Both labels are checked; the public one's failure is reported first.
  CK_RV pubFree = xp11_label_free(s, pubRec, CKO_PUBLIC_KEY);
  CK_RV privFree = xp11_label_free(s, privRec, CKO_PRIVATE_KEY);
  if (pubFree != CKR_OK) return OrreryP11MapResult(pubFree);
  if (privFree != CKR_OK) return OrreryP11MapResult(privFree);
  CK_MECHANISM m = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  kv_hold h(s->lock);
  for (int attempt = 0;; attempt++) {
    rv = s->functions->C_GenerateKeyPair(s->handle, &m, pub.a + 1, pub.n - 1, priv.a + 1,
                                         priv.n - 1, &pubRec->handle, &privRec->handle);
    if (rv != CKR_ATTRIBUTE_VALUE_INVALID || attempt == 1) break;
    fallback_flags(pub);
    fallback_flags(priv);
  }
  return OrreryP11MapResult(rv);
}

xrc OrreryP11GenerateKeyPair(XP11SessionContext *s, XP11ObjectRecord *pubRec,
                             XP11ObjectRecord *privRec, uint32_t flags) {
  if (!pubRec || !privRec || pubRec->kind != XP11_KIND_RSA_PUBLIC ||
      privRec->kind != XP11_KIND_RSA_PRIVATE)
    return OrreryP11MapResult(CKR_FUNCTION_NOT_SUPPORTED);
  return OrreryP11GenerateRSAKeyPair(s, pubRec, privRec, flags);
}

xrc OrreryP11GenerateAESKey(uint32_t valueLength, XP11SessionContext *s, XP11ObjectRecord *r,
                            uint32_t flags) {
  CK_RV rv = start(s, r);
  if (rv != CKR_OK) return OrreryP11MapResult(rv);
  auto *v = static_cast<XP11SecretValue *>(r->value);
  xp11_tmpl t;
  t.label(r, CKO_SECRET_KEY);
  t.value(CKA_ID, v->id);
  t.ulong(CKA_KEY_TYPE, CKK_AES);
  t.flag(CKA_SENSITIVE, flags & XP11_SENSITIVE);
  t.flag(CKA_ENCRYPT, true);
  t.flag(CKA_DECRYPT, true);
  t.flag(CKA_SIGN, false);
  t.flag(CKA_VERIFY, false);
  t.flag(CKA_WRAP, true);
  t.flag(CKA_UNWRAP, true);
  t.flag(CKA_EXTRACTABLE, flags & XP11_EXTRACTABLE);
  t.ulong(CKA_VALUE_LEN, valueLength);
  return generate(s, r, t, 0, CKM_AES_KEY_GEN);
}

xrc OrreryP11GenerateDESKey(XP11SessionContext *s, XP11ObjectRecord *r, uint32_t flags) {
  return generate_plain(s, r, flags, CKM_DES_KEY_GEN, false);
}
xrc OrreryP11GenerateDES2Key(XP11SessionContext *s, XP11ObjectRecord *r, uint32_t flags) {
  return generate_plain(s, r, flags, CKM_DES2_KEY_GEN, false);
}
xrc OrreryP11GenerateDES3Key(XP11SessionContext *s, XP11ObjectRecord *r, uint32_t flags) {
  return generate_plain(s, r, flags, CKM_DES3_KEY_GEN, false);
}
xrc OrreryP11GenerateRC4Key(XP11SessionContext *s, XP11ObjectRecord *r, uint32_t flags) {
  return generate_plain(s, r, flags, CKM_RC4_KEY_GEN, true);
}

xrc OrreryP11GenerateSecretKey(XP11SessionContext *s, XP11ObjectRecord *r, uint32_t flags) {
  if (!r) return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  switch (r->kind) {
    case XP11_KIND_DES:
      return OrreryP11GenerateDESKey(s, r, flags);
    case XP11_KIND_DES2:
      return OrreryP11GenerateDES2Key(s, r, flags);
    case XP11_KIND_DES3:
      return OrreryP11GenerateDES3Key(s, r, flags);
    case XP11_KIND_AES:
      return OrreryP11GenerateAESKey(32, s, r, flags);
    case XP11_KIND_RC4:
      return OrreryP11GenerateRC4Key(s, r, flags);
    default:
      return OrreryP11MapResult(CKR_FUNCTION_NOT_SUPPORTED);
  }
}
