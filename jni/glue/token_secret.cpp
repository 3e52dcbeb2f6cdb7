// Secret keys and data objects on the token: generation, writing, reading,
// lookup, wrapping, unwrapping, relabelling and CKA_EXTRACTABLE.
#include "jni/glue/token_secret.h"

#include "jni/glue/secret_record.h"
#include "token/attributes.h"
#include "token/readers.h"
#include "token/wrap.h"
#include "token/writers.h"

namespace {

// Copies the first pair of a kind record the token layer read into a new
// NUL-terminated blob, then releases the kind record.
xrc hand_out(XP11ObjectRecord *r, const XP11Value &v, XBlob *out) {
  out->data = nullptr;
  out->length = 0;
  xrc rc = xblob_put(out, v.data, v.length);
  OrreryP11FreeObjectRecord(r);
  return rc;
}

}  // namespace

xrc zmxP11GenerateSymKey(XP11SessionContext *s, const char *label, uint8_t isPrivate, uint32_t kind,
                         uint32_t flags, uint32_t *handle) {
  ENSURE(s && handle, XRC_BAD_ARG);
  XP11SecretValue v = {};
  XP11ObjectRecord r;
  TRY(zmxP11SecretRecord(label, kind, isPrivate, &v, &r));
  v.id = zmxP11LabelAsId(&r);
  TRY(OrreryP11GenerateSecretKey(s, &r, flags));
  *handle = static_cast<uint32_t>(r.handle);
  return XRC_OK;
}

xrc zmxP11WriteSymKeyObject(XP11SessionContext *s, const char *label, uint32_t kind,
                            uint8_t isPrivate, uint8_t *value, uint32_t length, uint32_t flags) {
  ENSURE(s && (value || !length), XRC_BAD_ARG);
  XP11SecretValue v = {};
  XP11ObjectRecord r;
  TRY(zmxP11SecretRecord(label, kind, isPrivate, &v, &r));
  v.id = zmxP11LabelAsId(&r);
  v.value = {value, length};
  return OrreryP11WriteSecretKey(s, &r, flags);
}

xrc zmxP11ReadSymKeyObject(XP11SessionContext *s, const char *label, uint32_t kind,
                           uint8_t isPrivate, XBlob *out) {
  ENSURE(s && out, XRC_BAD_ARG);
  XP11ObjectRecord r;
  TRY(zmxP11SecretRecord(label, kind, isPrivate, nullptr, &r));
  TRY(OrreryP11ReadSecretKeyValue(s, &r));
  return hand_out(&r, static_cast<XP11SecretValue *>(r.value)->value, out);
}

xrc zmxP11GetSymmetricKey(XP11SessionContext *s, const char *label, uint32_t kind,
                          uint8_t isPrivate, uint32_t *handle) {
  ENSURE(s && handle, XRC_BAD_ARG);
  XP11ObjectRecord r;
  TRY(zmxP11SecretRecord(label, kind, isPrivate, nullptr, &r));
  XP11KindInfo k;
  ENSURE(xp11_kind_info(kind, &k) && k.cls == CKO_SECRET_KEY,
         OrreryP11MapResult(CKR_FUNCTION_NOT_SUPPORTED));
  TRY(OrreryP11FindObject(s, &r));
  // Handles of this platform's modules are CK_ULONGs; Java keeps 32 bits.
  ENSURE(r.handle <= UINT32_MAX, OrreryP11MapResult(CKR_GENERAL_ERROR));
  *handle = static_cast<uint32_t>(r.handle);
  return XRC_OK;
}

xrc zmxP11WrapKey(XP11SessionContext *s, const char *label, uint32_t kind,
                  const char *wrappingLabel, uint32_t wrappingKind, uint8_t *out,
                  uint32_t *outLength, uint32_t mode) {
  ENSURE(s && out && outLength, XRC_BAD_ARG);
  zmx_zero_iv iv;
  XP11SecretValue wv = {};
  wv.iv = iv.of(wrappingKind);
  XP11ObjectRecord wrapping, key;
  TRY(zmxP11SecretRecord(wrappingLabel, wrappingKind, 1, &wv, &wrapping));
  TRY(zmxP11SecretRecord(label, kind, 1, nullptr, &key));
  return OrreryP11WrapKey(s, &wrapping, &key, out, outLength, mode);
}

xrc zmxP11UnwrapKey(XP11SessionContext *s, const char *unwrappingLabel, uint32_t unwrappingKind,
                    const uint8_t *wrapped, uint32_t wrappedLength, const char *newLabel,
                    uint32_t newKind, uint32_t flags, uint32_t mode) {
  ENSURE(s && (wrapped || !wrappedLength), XRC_BAD_ARG);
  zmx_zero_iv iv;
  XP11SecretValue uv = {};
  uv.iv = iv.of(unwrappingKind);
  XP11SecretValue secret = {};
  XP11RsaPrivateValue priv = {};
  bool rsa = newKind == XP11_KIND_RSA_PRIVATE;
  XP11ObjectRecord unwrapping, key;
  TRY(zmxP11SecretRecord(unwrappingLabel, unwrappingKind, 1, &uv, &unwrapping));
  TRY(zmxP11SecretRecord(newLabel, newKind, 1, rsa ? static_cast<void *>(&priv) : &secret, &key));
  (rsa ? priv.id : secret.id) = zmxP11LabelAsId(&key);
  return OrreryP11UnwrapKey(s, &unwrapping, wrapped, wrappedLength, &key, flags, mode);
}

xrc zmxP11ChangeObjLabel(XP11SessionContext *s, const char *label, uint32_t kind,
                         const char *newLabel) {
  ENSURE(s && newLabel, XRC_BAD_ARG);
  XP11ObjectRecord r;
  TRY(zmxP11SecretRecord(label, kind, 1, nullptr, &r));
  xrc rc = OrreryP11ChangeObjectLabel(s, &r, newLabel);
  if (rc != XRC_P11_NOT_FOUND) return rc;
  r.isPrivate = 0;
  return OrreryP11ChangeObjectLabel(s, &r, newLabel);
}

xrc zmxP11SetObjExtractable(XP11SessionContext *s, const char *label, uint32_t kind,
                            uint8_t value) {
  ENSURE(s, XRC_BAD_ARG);
  XP11ObjectRecord r;
  TRY(zmxP11SecretRecord(label, kind, 1, nullptr, &r));
  return OrreryP11SetExtractable(s, &r, value);
}

xrc zmxP11WriteDataObject(XP11SessionContext *s, const char *label, uint8_t isPrivate,
                          const uint8_t *value, uint32_t length, uint32_t flags) {
  ENSURE(s && (value || !length), XRC_BAD_ARG);
  XP11DataValue v = {{const_cast<uint8_t *>(value), length}};
  XP11ObjectRecord r;
  TRY(zmxP11SecretRecord(label, XP11_KIND_DATA, isPrivate, &v, &r));
  return OrreryP11WriteObject(s, &r, flags);
}

xrc zmxP11ReadDataObject(XP11SessionContext *s, const char *label, uint8_t isPrivate, XBlob *out) {
  ENSURE(s && out, XRC_BAD_ARG);
  XP11ObjectRecord r;
  TRY(zmxP11SecretRecord(label, XP11_KIND_DATA, isPrivate, nullptr, &r));
  TRY(OrreryP11ReadObject(s, &r));
  return hand_out(&r, static_cast<XP11DataValue *>(r.value)->value, out);
}
