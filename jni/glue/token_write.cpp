// Writing engine certificates and keys to the token.
#include "jni/glue/token_write.h"

#include <openssl/x509.h>

#include <cstring>
#include <initializer_list>

#include "jni/glue/token_keys.h"
#include "pki/certs.h"
#include "pki/keys.h"
#include "pki/pfx.h"
#include "pki/pkcs7.h"
#include "platform/xmem.h"
#include "token/writers.h"

namespace {

// A DER encoding into a buffer of the glue's.
template <class T>
xrc der_of(const T *obj, int (*i2d)(const T *, unsigned char **), XP11Value *out) {
  // With a null target i2d only measures, which gives the size to allocate before the second call
  // writes.
  int n = i2d(obj, nullptr);
  ENSURE(n > 0, XRC_BAD_CERT);
  out->data = static_cast<uint8_t *>(zmxCryptMalloc(static_cast<uint32_t>(n)));
  ENSURE(out->data, XRC_NO_MEMORY);
  // i2d moves p past the bytes it writes, so a copy is passed and out->data keeps the start of the
  // buffer.
  unsigned char *p = out->data;
  out->length = static_cast<uint32_t>(i2d(obj, &p));
  return XRC_OK;
}

void free_values(XP11Value *v, size_t n) {
  for (size_t i = 0; i < n; i++) xp11_free_pair(&v[i]);
}

// Borrows the text without copying it, so the result must not reach xp11_free_pair; the const_cast
// only fits the field's type. The characters count as they stand: "0A1B" gives 4 bytes, not 2
// decoded ones, and null gives an empty value.
XP11Value text_value(const char *text) {
  return {reinterpret_cast<uint8_t *>(const_cast<char *>(text)),
          text ? static_cast<uint32_t>(std::strlen(text)) : 0};
}

// Component getters of the private-key record's slots 1 to 8.
typedef xrc getter(XHandle *, XBlob *);
// The order is that of the record's fields from modulus on, since zmxP11WritePrivateKey pairs
// entry i with slot i. Swapping two entries would store components under each other's names
// without any error.
getter *const kComponents[8] = {zmCryptRSAGetModulus,        zmCryptRSAGetPublicExponent,
                                zmCryptRSAGetPrivateExponent, zmCryptRSAGetPrime1,
                                zmCryptRSAGetPrime2,          zmCryptRSAGetExponent1,
                                zmCryptRSAGetExponent2,       zmCryptRSAGetCoefficient};

// A component the key does not give stays empty.
void component(getter *fn, XHandle *key, XP11Value *out) {
  XBlob b = {0, nullptr};
  // On success the blob's buffer changes hands without a copy, and the caller frees it through
  // xp11_free_pair.
  if (fn(key, &b) == XRC_OK) {
    out->data = b.data;
    out->length = b.length;
  } else {
    zmxCryptFreeBlob(&b);
    *out = {nullptr, 0};
  }
}

// The label goes to strlen unchecked, so each caller runs zmxP11CheckLabel first.
XP11ObjectRecord record(const char *label, uint32_t kind, uint8_t priv, void *value) {
  return zmxP11NewRecord(label, std::strlen(label), kind, priv, value);
}

}  // namespace

xrc zmxP11WriteCertificate(XP11SessionContext *s, XHandle *cert, const char *label,
                           const char *id, uint32_t flags) {
  ENSURE(s, XRC_BAD_ARG);
  X509 *x;
  // The early returns all come before the first allocation. From der_of on, a failure travels in
  // rc instead, so that the frees at the end are reached.
  TRY(zmx_cert_of(cert, &x));
  TRY(zmxP11CheckLabel(label));
  XP11CertValue v = {};
  xrc rc = der_of(X509_get_subject_name(x), i2d_X509_NAME, &v.subject);
  if (rc == XRC_OK) rc = der_of(X509_get_issuer_name(x), i2d_X509_NAME, &v.issuer);
  if (rc == XRC_OK) rc = der_of(X509_get0_serialNumber(x), i2d_ASN1_INTEGER, &v.serial);
  XBlob der = {0, nullptr};
  if (rc == XRC_OK) rc = zmxCryptEncodeObject(cert, XH_CERT, &der, 0, nullptr);
  if (rc == XRC_OK) {
    // v.value shares der's buffer and v.id points into the caller's text. That is why the cleanup
    // frees der once and leaves these two fields alone.
    v.value = {der.data, der.length};
    if (id) v.id = text_value(id);
    XP11ObjectRecord r = record(label, XP11_KIND_CERT, 0, &v);
    rc = OrreryP11WriteObject(s, &r, flags);
  }
  zmxCryptFreeBlob(&der);
  xp11_free_pair(&v.subject);
  xp11_free_pair(&v.issuer);
  xp11_free_pair(&v.serial);
  return rc;
}

// Stores an RSA key as two objects with the same label and id, the private one first and the
// public one only after that succeeded. Both records are filled from one set of components.
xrc zmxP11WritePrivateKey(XP11SessionContext *s, XHandle *key, const char *label, const char *id,
                          uint32_t flags) {
  ENSURE(s && key && key->object, XRC_BAD_ARG);
  ENSURE(key->type == XH_PRIVATE_KEY, XRC_WRONG_TYPE);
  TRY(zmxP11CheckLabel(label));
  XP11RsaPrivateValue pv = {};
  // Treats the eight values from modulus on as an array, which holds only while they lie side by
  // side in the struct. A field inserted among them would shift the later components.
  XP11Value *slots = &pv.modulus;
  for (size_t i = 0; i < 8; i++) component(kComponents[i], key, &slots[i]);
  xrc rc = XRC_OK;
  // Only a private RSA key with its private exponent is written.
  if (!pv.modulus.data || !pv.privateExponent.data) rc = XRC_BAD_ARG;
  if (rc == XRC_OK) {
    // The id lies outside the eight slots and is borrowed, so free_values does not touch it.
    pv.id = text_value(id);
    XP11ObjectRecord priv = record(label, XP11_KIND_RSA_PRIVATE, 1, &pv);
    rc = OrreryP11WriteObject(s, &priv, flags);
  }
  if (rc == XRC_OK) {
    // Lends modulus and exponent from pv rather than copying them; they are freed once, through
    // slots, after both writes.
    XP11RsaPublicValue pub = {pv.id, pv.modulus, pv.publicExponent, 0};
    XP11ObjectRecord r = record(label, XP11_KIND_RSA_PUBLIC, 0, &pub);
    rc = OrreryP11WriteObject(s, &r, flags);
  }
  free_values(slots, 8);
  return rc;
}

xrc zmxP11WritePublicKey(XP11SessionContext *s, XHandle *key, const char *label, const char *id,
                         uint32_t flags) {
  ENSURE(s && key && key->object, XRC_BAD_ARG);
  TRY(zmxP11CheckLabel(label));
  XP11RsaPublicValue pub = {};
  component(zmCryptRSAGetModulus, key, &pub.modulus);
  component(zmCryptRSAGetPublicExponent, key, &pub.exponent);
  pub.id = text_value(id);
  XP11ObjectRecord r = record(label, XP11_KIND_RSA_PUBLIC, 0, &pub);
  xrc rc = OrreryP11WriteObject(s, &r, flags);
  // Only the two components own memory here; pub.id still points into the caller's text.
  xp11_free_pair(&pub.modulus);
  xp11_free_pair(&pub.exponent);
  return rc;
}

xrc zmxP11WriteX509Cert(XP11SessionContext *s, const char *text, const char *label,
                        const char *id, uint32_t flags) {
  ENSURE(text && *text, XRC_BAD_ARG);
  XHandle *cert = nullptr, *pub = nullptr;
  xrc rc = zmxCryptDecodeObject(&cert, XH_CERT, reinterpret_cast<const uint8_t *>(text),
                                static_cast<uint32_t>(std::strlen(text)), XFMT_TEXT_IN, nullptr);
  // The public key is not written or used further. Extracting it makes a certificate without a
  // usable key fail before anything reaches the token.
  if (rc == XRC_OK) rc = zmxCryptCertGetPublicKey(cert, &pub);
  if (rc == XRC_OK) rc = zmxP11WriteCertificate(s, cert, label, id, flags);
  zmxCryptFreeHandle(pub);
  zmxCryptFreeHandle(cert);
  return rc;
}

xrc zmxP11WriteP7Cert(XP11SessionContext *s, const char *text, const char *label, const char *id,
                      uint32_t flags) {
  ENSURE(text && *text, XRC_BAD_ARG);
  XHandle *p7 = nullptr, *user = nullptr;
  XBlob b64 = {0, nullptr};
  xrc rc = zmxCryptDecodeObject(&p7, XH_PKCS7, reinterpret_cast<const uint8_t *>(text),
                                static_cast<uint32_t>(std::strlen(text)), XFMT_TEXT_IN, nullptr);
  if (rc == XRC_OK) rc = zmxCryptPKCS7GetUserCertificate(p7, &user);
  // The chosen certificate is turned back into text because zmxP11WriteX509Cert takes text, and
  // passing through there gives it the same public key check. That function calls strlen on the
  // buffer, so the encoding has to end in a NUL.
  if (rc == XRC_OK) rc = zmxCryptEncodeObject(user, XH_CERT, &b64, XFMT_TEXT_OUT, nullptr);
  if (rc == XRC_OK) rc = zmxP11WriteX509Cert(s, reinterpret_cast<char *>(b64.data), label, id, flags);
  zmxCryptFreeBlob(&b64);
  zmxCryptFreeHandle(user);
  zmxCryptFreeHandle(p7);
  return rc;
}

xrc zmxP11WritePFX(XP11SessionContext *s, const uint8_t *der, uint32_t length,
                   const char *password, const char *label, const char *id, uint32_t flags) {
  ENSURE(s, XRC_BAD_ARG);
  // A bad label is refused here, before the container is decoded and the password put to use.
  TRY(zmxP11CheckLabel(label));
  XHandle *pfx = nullptr, *key = nullptr, *cert = nullptr;
  xrc rc = zmxCryptDecodeObject(&pfx, XH_PKCS12, der, length, 0, nullptr);
  if (rc == XRC_OK) rc = zmxCryptPFXParse(pfx, password);
  if (rc == XRC_OK) rc = zmxCryptPFXGetPrivateKey(pfx, 0, 0, &key);
  if (rc == XRC_OK) rc = zmxCryptPFXGetCertificate(pfx, 0, 0, &cert);
  // The key goes first, so a container whose key is refused leaves no certificate behind. The
  // caller's flags apply to the key objects only; the certificate is written with 0.
  if (rc == XRC_OK) rc = zmxP11WritePrivateKey(s, key, label, id, flags);
  if (rc == XRC_OK) rc = zmxP11WriteCertificate(s, cert, label, id, 0);
  // After an early failure some of these are still null, so the loop relies on zmxCryptFreeHandle
  // accepting null.
  for (XHandle *h : {key, cert, pfx}) zmxCryptFreeHandle(h);
  return rc;
}
