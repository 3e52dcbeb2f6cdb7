// Uses the RSA key of the token method (deprecated low-level RSA calls).
#define OPENSSL_SUPPRESS_DEPRECATED
#include "jni/glue/token_keys.h"

#include <cstring>

#include "pki/typecodec.h"
#include "platform/xmem.h"
#include "token/readers.h"
#include "token/rsa_method.h"

namespace {

const XTypeMethods kTokenPrivate = {zmCryptPrivateKeyEncode, zmCryptPrivateKeyDecode, nullptr,
                                    nullptr, zmxP11TokenKeyFree};
const XTypeMethods kTokenPublic = {zmCryptPublicKeyEncode, zmCryptPublicKeyDecode, nullptr,
                                   nullptr, zmxP11TokenKeyFree};

XP11ObjectRecord new_record(const char *label, uint32_t kind, uint8_t priv) {
  return zmxP11NewRecord(label, label ? strnlen(label, kXP11MaxLabel) : 0, kind, priv, nullptr);
}

// A key handle over the record the read filled (kind 18 or 19): an RSA key
// holding the record's modulus and exponent on the token method, with a
// holder of the session and the object. The record's kind record is
// released whatever the outcome.
xrc bind(XP11SessionContext *s, XP11ObjectRecord *r, XHandle **out) {
  bool priv = r->kind == XP11_KIND_RSA_PRIVATE;
  XP11Value *n, *e;
  if (priv) {
    auto *v = static_cast<XP11RsaPrivateValue *>(r->value);
    n = &v->modulus, e = &v->publicExponent;
  } else {
    auto *v = static_cast<XP11RsaPublicValue *>(r->value);
    n = &v->modulus, e = &v->exponent;
  }
  XP11KeyHolder *holder = nullptr;
  EVP_PKEY *pkey = nullptr;
  xrc rc = OrreryP11NewKeyHolder(s, r, &holder);
  if (rc == XRC_OK) {
    rc = OrreryP11NewRSAKey(holder, n->data, n->length, e->data, e->length, &pkey);
    if (rc == XRC_BAD_ARG) rc = XRC_NO_MEMORY;  // a component the object did not give
  }
  if (rc == XRC_OK)
    rc = zmCryptNewHandle(out, priv ? XH_PRIVATE_KEY : XH_PUBLIC_KEY, pkey,
                          priv ? &kTokenPrivate : &kTokenPublic,
                          const_cast<XKeyOps *>(priv ? zmCryptGetPrivateKeyOps()
                                                     : zmCryptGetPublicKeyOps()));
  if (rc != XRC_OK) {
    EVP_PKEY_free(pkey);
    OrreryP11FreeKeyHolder(holder);
  }
  OrreryP11FreeObjectRecord(r);
  return rc;
}

xrc read_and_bind(XP11SessionContext *s, XP11ObjectRecord *r, XHandle **out) {
  xrc rc = OrreryP11ReadObject(s, r);
  if (rc != XRC_OK) {
    OrreryP11FreeObjectRecord(r);
    return rc;
  }
  return bind(s, r, out);
}

// The identifier bytes of hex text into slot 0 of a search kind record.
xrc id_of(const char *hex, XP11Value *slot) {
  ENSURE(hex, XRC_BAD_ARG);
  uint32_t count = 0;
  TRY(zmxP11HexToBytes(hex, static_cast<uint32_t>(std::strlen(hex)), &slot->data, &count));
  slot->length = count;
  if (count == 0) {
    zmxCryptFree(slot->data);
    *slot = {nullptr, 0};
    return XRC_BAD_ARG;
  }
  return XRC_OK;
}

xrc decode_cert(XP11ObjectRecord *r, XHandle **out) {
  const XP11Value &v = static_cast<XP11CertValue *>(r->value)->value;
  return zmxCryptDecodeObject(out, XH_CERT, v.data, v.length, 0, nullptr);
}

}  // namespace

int zmxP11HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

xrc zmxP11HexToBytes(const char *text, uint32_t n, uint8_t **out, uint32_t *count) {
  ENSURE(text && out && count, XRC_NO_MEMORY);
  uint32_t k = n / 2;
  auto *b = static_cast<uint8_t *>(zmxCryptMalloc(k + 1));
  ENSURE(b, XRC_NO_MEMORY);
  for (uint32_t i = 0; i < k; i++)
    b[i] = static_cast<uint8_t>(16 * zmxP11HexDigitValue(text[2 * i]) +
                                zmxP11HexDigitValue(text[2 * i + 1]));
  b[k] = 0;
  *out = b;
  *count = k;
  return XRC_OK;
}

xrc zmxP11CheckLabel(const char *label) {
  ENSURE(label && strnlen(label, kXP11MaxLabel + 1) <= kXP11MaxLabel, XRC_BAD_ARG);
  return XRC_OK;
}

XP11ObjectRecord zmxP11NewRecord(const char *label, size_t n, uint32_t kind, uint8_t isPrivate,
                                 void *value) {
  XP11ObjectRecord r;
  std::memset(&r, 0, sizeof(r));
  if (n > kXP11MaxLabel) n = kXP11MaxLabel;
  if (n) std::memcpy(r.label, label, n);
  r.labelLength = static_cast<uint32_t>(n);
  r.kind = kind;
  r.isPrivate = isPrivate;
  r.value = value;
  return r;
}

xrc zmxP11GetPrivateKeyByLabel(XP11SessionContext *s, const char *label, XHandle **out) {
  ENSURE(s && out, XRC_BAD_ARG);
  TRY(zmxP11CheckLabel(label));
  XP11ObjectRecord r = new_record(label, XP11_KIND_RSA_PRIVATE, 1);
  return read_and_bind(s, &r, out);
}

xrc zmxP11GetPrivateKeyById(XP11SessionContext *s, const char *hexId, XHandle **out) {
  ENSURE(s && hexId && *hexId && out, XRC_BAD_ARG);
  XP11RsaPrivateValue search = {};
  TRY(id_of(hexId, &search.id));
  XP11ObjectRecord r = new_record(nullptr, XP11_KIND_RSA_PRIVATE, 1);
  r.value = &search;
  xrc rc = OrreryP11ReadRSAPrivateKeyById(s, &r);
  zmxCryptFree(search.id.data);
  if (rc != XRC_OK) {
    if (r.value != &search) OrreryP11FreeObjectRecord(&r);
    return rc;
  }
  return bind(s, &r, out);
}

xrc zmxP11GetPrivateKey(XP11SessionContext *s, const char *labelOrId, uint32_t flags,
                        XHandle **out) {
  return (flags & XP11_BY_ID) ? zmxP11GetPrivateKeyById(s, labelOrId, out)
                              : zmxP11GetPrivateKeyByLabel(s, labelOrId, out);
}

xrc zmxP11GetPublicKey(XP11SessionContext *s, const char *label, XHandle **out) {
  ENSURE(s && out, XRC_BAD_ARG);
  TRY(zmxP11CheckLabel(label));
  XP11ObjectRecord r = new_record(label, XP11_KIND_RSA_PUBLIC, 0);
  return read_and_bind(s, &r, out);
}

xrc zmxP11KeyFromObjectRecord(XP11SessionContext *s, XP11ObjectRecord *record, XHandle **out) {
  ENSURE(record, XRC_BAD_ARG);
  XP11ObjectRecord r = new_record(nullptr, record->kind, record->isPrivate);
  r.handle = record->handle;
  r.value = record->value;
  record->value = nullptr;  // the new key's now
  if (!s || !out || r.kind != XP11_KIND_RSA_PRIVATE || !r.value) {
    OrreryP11FreeObjectRecord(&r);
    return XRC_BAD_ARG;
  }
  return bind(s, &r, out);
}

xrc zmxP11GetCertificateByLabel(XP11SessionContext *s, const char *label, XHandle **out) {
  ENSURE(s && out, XRC_BAD_ARG);
  TRY(zmxP11CheckLabel(label));
  XP11ObjectRecord r = new_record(label, XP11_KIND_CERT, 0);
  xrc rc = OrreryP11ReadObject(s, &r);
  if (rc == XRC_OK) rc = decode_cert(&r, out);
  OrreryP11FreeObjectRecord(&r);
  return rc;
}

xrc zmxP11GetCertificateById(XP11SessionContext *s, const char *hexId, XHandle **out) {
  ENSURE(s && hexId && out, XRC_BAD_ARG);
  XP11CertValue search = {};
  // The reader takes the identifier from the kind record's first pair.
  XP11Value *first = &search.subject;
  TRY(id_of(hexId, first));
  XP11ObjectRecord r = new_record(nullptr, XP11_KIND_CERT, 0);
  r.value = &search;
  xrc rc = OrreryP11ReadCertObjectById(s, &r);
  if (rc == XRC_OK) rc = decode_cert(&r, out);
  if (r.value != &search) OrreryP11FreeObjectRecord(&r);
  zmxCryptFree(first->data);
  return rc;
}

xrc zmxP11GetCertificate(XP11SessionContext *s, const char *labelOrId, uint32_t flags,
                         XHandle **out) {
  return (flags & XP11_BY_ID) ? zmxP11GetCertificateById(s, labelOrId, out)
                              : zmxP11GetCertificateByLabel(s, labelOrId, out);
}

void zmxP11TokenKeyFree(XHandle *h) {
  if (!h) return;
  if (auto *pkey = static_cast<EVP_PKEY *>(h->object)) {
    auto *rsa = const_cast<RSA *>(EVP_PKEY_get0_RSA(pkey));
    auto *holder = rsa ? static_cast<XP11KeyHolder *>(RSA_get_ex_data(rsa, 0)) : nullptr;
    // A key still referenced elsewhere then fails cleanly (no holder), never
    // reaching the freed one.
    if (rsa) RSA_set_ex_data(rsa, 0, nullptr);
    EVP_PKEY_free(pkey);
    if (holder) {
      holder->session = nullptr;  // borrowed: neither closed nor released
      OrreryP11FreeKeyHolder(holder);
    }
  }
  kv_free_late(h);
}

const XTypeMethods *zmxP11GetTokenPrivateKeyMethods() { return &kTokenPrivate; }
const XTypeMethods *zmxP11GetTokenPublicKeyMethods() { return &kTokenPublic; }

XP11SessionContext *zmxP11TokenKeySession(const XHandle *h) {
  if (!h || (h->methods != &kTokenPrivate && h->methods != &kTokenPublic) || !h->object)
    return nullptr;
  const RSA *rsa = EVP_PKEY_get0_RSA(static_cast<EVP_PKEY *>(h->object));
  auto *holder = rsa ? static_cast<XP11KeyHolder *>(RSA_get_ex_data(rsa, 0)) : nullptr;
  return holder ? holder->session : nullptr;
}
