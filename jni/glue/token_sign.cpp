/*
 * Signs data as PKCS#7 and opens PKCS#7 envelopes with a certificate handle and a private key
 * handle. Both signing entries obtain the pair first, the key from the token and the certificate
 * from the token or from the caller's text, then pass it to sign_with, which consumes it.
 * Decryption gathers its pair in the same order but releases both handles itself. The store handle
 * is only lent and stays the caller's.
 */
#include "jni/glue/token_sign.h"

#include <cstring>
#include <initializer_list>

#include "jni/glue/token_keys.h"
#include "pki/pkcs7_envelope.h"
#include "pki/pkcs7_sign.h"
#include "pki/textcodec.h"

namespace {

// Signs with the pair and hands out the Base64 text; releases both handles.
xrc sign_with(XHandle *cert, XHandle *key, XHandle *store, const uint8_t *data, uint32_t length,
              uint32_t flags, uint32_t hash, char **out) {
  XHandle *p7 = nullptr;
  XBlob text = {0, nullptr};
  xrc rc = zmxCryptPKCS7Sign(cert, key, store, data, length, flags, hash, &p7);
  if (rc == XRC_OK) rc = zmxCryptEncodeObject(p7, XH_PKCS7, &text, XFMT_TEXT_OUT, nullptr);
  // The encoder's buffer passes to the caller here, so text is not freed below.
  if (rc == XRC_OK) *out = reinterpret_cast<char *>(text.data);
  // The pair goes on failure too; callers must not touch cert or key after this call.
  for (XHandle *h : {p7, cert, key}) zmxCryptFreeHandle(h);
  return rc;
}

}  // namespace

xrc zmxP11Sign(XP11SessionContext *s, const char *labelOrId, XHandle *store, const uint8_t *data,
               uint32_t length, uint32_t flags, uint32_t hash, char **out) {
  ENSURE(out, XRC_BAD_ARG);
  XHandle *cert = nullptr, *key = nullptr;
  xrc rc = zmxP11GetCertificate(s, labelOrId, flags, &cert);
  if (rc == XRC_OK) rc = zmxP11GetPrivateKey(s, labelOrId, flags, &key);
  if (rc != XRC_OK) {
    // sign_with is not reached on this path, so a certificate found before the key lookup failed
    // is released here.
    zmxCryptFreeHandle(cert);
    return rc;
  }
  return sign_with(cert, key, store, data, length, flags, hash, out);
}

xrc zmxP11SignByCertString(XP11SessionContext *s, const char *certificate, const char *keyLabel,
                           XHandle *store, const uint8_t *data, uint32_t length, uint32_t flags,
                           uint32_t hash, char **out) {
  ENSURE(certificate && out, XRC_BAD_ARG);
  XHandle *cert = nullptr, *key = nullptr;
  xrc rc = zmxCryptDecodeObject(&cert, XH_CERT, reinterpret_cast<const uint8_t *>(certificate),
                                static_cast<uint32_t>(std::strlen(certificate)), XFMT_TEXT_IN,
                                nullptr);
  // The caller's flags reach only the signature, whereas zmxP11Sign also passes them to both
  // lookups.
  if (rc == XRC_OK) rc = zmxP11GetPrivateKey(s, keyLabel, 0, &key);  // always by label
  if (rc != XRC_OK) {
    zmxCryptFreeHandle(cert);
    return rc;
  }
  return sign_with(cert, key, store, data, length, flags, hash, out);
}

xrc zmxP11Decrypt(XP11SessionContext *s, const char *labelOrId, const char *envelope,
                  uint32_t flags, uint8_t **out, uint32_t *length) {
  ENSURE(out && length, XRC_BAD_ARG);
  XHandle *cert = nullptr, *key = nullptr;
  XBlob der = {0, nullptr}, content = {0, nullptr};
  xrc rc = zmxP11GetCertificate(s, labelOrId, flags, &cert);
  if (rc == XRC_OK) rc = zmxP11GetPrivateKey(s, labelOrId, flags, &key);
  // Checked after the lookups, so a missing certificate or key is reported ahead of a null
  // envelope.
  if (rc == XRC_OK && !envelope) rc = XRC_BAD_ARG;
  if (rc == XRC_OK)
    rc = zmxCryptPEMDecode(envelope, static_cast<uint32_t>(std::strlen(envelope)), &der, nullptr);
  if (rc == XRC_OK) rc = zmxCryptPKCS7Decrypt(cert, key, der.data, der.length, flags, &content);
  // The content's buffer moves to the caller; on failure *out and *length keep their old values.
  if (rc == XRC_OK) {
    *out = content.data;
    *length = content.length;
  }
  zmxCryptFreeBlob(&der);
  zmxCryptFreeHandle(cert);
  zmxCryptFreeHandle(key);
  return rc;
}
