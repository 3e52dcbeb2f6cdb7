// Key pairs generated on the token, deletion, and the GPKI lookup of the
// signing or encryption certificate and its key.
#define OPENSSL_SUPPRESS_DEPRECATED  // the token key's RSA holder
#include <openssl/rsa.h>

#include <cstring>

#include "jni/glue/token_keys.h"
#include "jni/glue/token_write.h"
#include "pki/certs.h"
#include "pki/textcodec.h"
#include "platform/xmem.h"
#include "token/readers.h"
#include "token/rsa_method.h"
#include "token/writers.h"

const char kXP11DefaultId[] = "zmp11.orrery.kestrova";

namespace {

XP11Value id_value(const char *id) {
  if (!id || !*id) id = kXP11DefaultId;
  return {reinterpret_cast<uint8_t *>(const_cast<char *>(id)), static_cast<uint32_t>(std::strlen(id))};
}

const XP11KeyHolder *holder_of(XHandle *key) {
  if (!zmxP11TokenKeySession(key)) return nullptr;
  const RSA *rsa = EVP_PKEY_get0_RSA(static_cast<EVP_PKEY *>(key->object));
  return rsa ? static_cast<const XP11KeyHolder *>(RSA_get_ex_data(rsa, 0)) : nullptr;
}

// notAfter texts compare as unsigned bytes; a proper prefix is smaller.
bool later(const char *a, const char *b) {
  return std::strcmp(a, b) > 0;  // strcmp compares as unsigned char
}

}  // namespace

xrc zmxP11GenerateKeyPair(XP11SessionContext *s, const char *privateLabel, const char *privateId,
                          const char *publicLabel, const char *publicId, uint32_t modulusBits,
                          uint32_t flags, XHandle **out) {
  ENSURE(s && out, XRC_BAD_ARG);
  TRY(zmxP11CheckLabel(privateLabel));
  TRY(zmxP11CheckLabel(publicLabel));
  XP11RsaPrivateValue pv = {};
  pv.id = id_value(privateId);
  XP11RsaPublicValue pub = {};
  pub.id = id_value(publicId);
  pub.modulusBits = modulusBits;
  XP11ObjectRecord priv =
      zmxP11NewRecord(privateLabel, std::strlen(privateLabel), XP11_KIND_RSA_PRIVATE, 1, &pv);
  XP11ObjectRecord pubr =
      zmxP11NewRecord(publicLabel, std::strlen(publicLabel), XP11_KIND_RSA_PUBLIC, 0, &pub);
  TRY(OrreryP11GenerateKeyPair(s, &pubr, &priv, flags));
  return zmxP11GetPrivateKey(s, privateLabel, 0, out);
}

xrc zmxP11DeleteObject(XP11SessionContext *s, const char *label, uint32_t kind, uint8_t isPrivate,
                       uint32_t flags) {
  ENSURE(s && label, XRC_BAD_ARG);
  uint8_t *decoded = nullptr;
  uint32_t n = 0;
  const char *bytes = label;
  if (flags & XP11_BY_ID) {
    TRY(zmxCryptHexDecode(label, static_cast<int32_t>(strnlen(label, INT32_MAX)), &decoded, &n));
    bytes = reinterpret_cast<const char *>(decoded);
  } else {
    n = static_cast<uint32_t>(strnlen(label, kXP11MaxLabel + 1));
  }
  xrc rc = XRC_BAD_ARG;  // a label the record cannot hold is never cut short
  if (n <= kXP11MaxLabel) {
    XP11ObjectRecord r = zmxP11NewRecord(bytes, n, kind, isPrivate, nullptr);
    rc = OrreryP11DeleteObject(s, &r);
  }
  zmxCryptFree(decoded);
  return rc;
}

xrc zmxP11DeleteKey(XP11SessionContext *s, XHandle *tokenKey) {
  ENSURE(s && tokenKey && tokenKey->object, XRC_BAD_ARG);
  const XP11KeyHolder *h = holder_of(tokenKey);
  ENSURE(h && h->record, XRC_WRONG_TYPE);
  XP11ObjectRecord r = *h->record;
  r.value = nullptr;
  return OrreryP11DeleteObject(s, &r);
}

xrc zmxP11ReadObjectByLabel(XP11SessionContext *s, const char *label, uint32_t kind,
                            uint8_t isPrivate, XP11ObjectRecord *out) {
  ENSURE(s && out, XRC_BAD_ARG);
  TRY(zmxP11CheckLabel(label));
  *out = zmxP11NewRecord(label, std::strlen(label), kind, isPrivate, nullptr);
  return OrreryP11ReadObject(s, out);
}

xrc zmxP11ListCertificates(XP11SessionContext *s, XP11ObjectRecord **list, uint32_t *count) {
  ENSURE(s && list && count, XRC_BAD_ARG);
  XP11ObjectRecord filter = zmxP11NewRecord("", 0, XP11_KIND_CERT, 0, nullptr);
  return OrreryP11GetObjectList(s, &filter, list, count);
}

xrc zmxP11FindCertByKeyUsage(XP11SessionContext *s, uint32_t mask, int32_t *index,
                             XP11ObjectRecord **list, uint32_t *count) {
  ENSURE(index, XRC_BAD_ARG);
  *index = -1;
  TRY(zmxP11ListCertificates(s, list, count));
  ENSURE(*count > 0, XRC_GPKI_NONE);
  char best[64] = "", test[64] = "";
  for (uint32_t i = 0; i < *count; i++) {
    // The module's answer decides a record's kind, whatever the search asked.
    if ((*list)[i].kind != XP11_KIND_CERT) continue;
    auto *v = static_cast<XP11CertValue *>((*list)[i].value);
    XHandle *cert = nullptr;
    uint32_t usage = 0;
    if (!v || zmxCryptDecodeObject(&cert, XH_CERT, v->value.data, v->value.length, 0, nullptr) !=
                  XRC_OK)
      continue;
    if (zmxCryptCertGetKeyUsages(cert, &usage) == XRC_OK && (usage & mask) == mask &&
        zmxCryptCertGetNotAfter(cert, 0, test) == XRC_OK && later(test, best)) {
      std::memcpy(best, test, sizeof(best));
      *index = static_cast<int32_t>(i);
    }
    zmxCryptFreeHandle(cert);
  }
  // No qualifying certificate is 5010, whatever the last one listed carried.
  return *index >= 0 ? XRC_OK : XRC_GPKI_NONE;
}

namespace {

// The chosen certificate's record: "cert1" first for a signing mask, else
// the latest-expiring one with every bit of the mask. The list is the
// caller's to release with its count.
xrc choose(XP11SessionContext *s, uint32_t mask, XP11ObjectRecord **list, uint32_t *count,
           int32_t *index, bool *single) {
  ENSURE(s, XRC_BAD_ARG);
  *list = nullptr;
  *count = 0;
  *single = false;
  if (mask & 0x80) {
    XP11ObjectRecord one;
    if (zmxP11ReadObjectByLabel(s, "cert1", XP11_KIND_CERT, 0, &one) == XRC_OK) {
      auto *copy = static_cast<XP11ObjectRecord *>(zmxCryptMalloc(sizeof(XP11ObjectRecord)));
      if (copy) {
        *copy = one;
        *list = copy;
        *count = 1;
        *index = 0;
        *single = true;
        return XRC_OK;
      }
    }
    OrreryP11FreeObjectRecord(&one);
  }
  return zmxP11FindCertByKeyUsage(s, mask, index, list, count);
}

void release(XP11ObjectRecord *list, uint32_t count, bool single) {
  if (!list) return;
  if (single) {  // the "cert1" copy is one record, not a listing
    OrreryP11FreeObjectRecord(list);
    zmxCryptFree(list);
  } else {
    (void)OrreryP11FreeObjectList(list, count);
  }
}

}  // namespace

namespace {

// Runs fn on the chosen certificate's kind record; the list is released.
template <class F> xrc with_chosen(XP11SessionContext *s, uint32_t mask, XHandle **out, F fn) {
  ENSURE(out, XRC_BAD_ARG);
  XP11ObjectRecord *list = nullptr;
  uint32_t count = 0;
  int32_t index = -1;
  bool single = false;
  xrc rc = choose(s, mask, &list, &count, &index, &single);
  if (rc == XRC_OK) rc = fn(static_cast<XP11CertValue *>(list[index].value));
  release(list, count, single);
  return rc;
}

}  // namespace

xrc zmxP11GpkiGetCertificate(XP11SessionContext *s, uint32_t mask, XHandle **out) {
  return with_chosen(s, mask, out, [&](const XP11CertValue *c) {
    return zmxCryptDecodeObject(out, XH_CERT, c->value.data, c->value.length, 0, nullptr);
  });
}

xrc zmxP11GpkiGetPrivateKey(XP11SessionContext *s, uint32_t mask, XHandle **out) {
  return with_chosen(s, mask, out, [&](const XP11CertValue *c) {
    XP11RsaPrivateValue search = {};
    search.id = c->id;  // borrowed from the list for the search
    XP11ObjectRecord key = zmxP11NewRecord("", 0, XP11_KIND_RSA_PRIVATE, 1, &search);
    xrc rc = OrreryP11ReadRSAPrivateKeyById(s, &key);
    if (rc == XRC_OK) return zmxP11KeyFromObjectRecord(s, &key, out);
    if (key.value != &search) OrreryP11FreeObjectRecord(&key);
    return rc;
  });
}
