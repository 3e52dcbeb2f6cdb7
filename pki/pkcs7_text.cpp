// Text forms of PKCS#7 signing, composition, enveloping and opening:
// certificates and keys as PEM or Base64 text, results as bare Base64, and
// the key-usage gate on the certificate.
#include <cstring>

#include "pki/certs.h"
#include "pki/pkcs7_envelope.h"
#include "pki/pkcs7_sign.h"
#include "pki/textcodec.h"

namespace {

// An object of type from PEM or bare Base64 text; extra: a key's password.
xrc decode_text(int32_t type, const char *text, const char *extra, XHandle **out) {
  // strlen runs before any other check, so text must be non-null and NUL-terminated; the callers
  // here test it with ENSURE first.
  return zmxCryptDecodeObject(out, type, reinterpret_cast<const uint8_t *>(text),
                              static_cast<uint32_t>(std::strlen(text)), XFMT_TEXT_IN,
                              const_cast<char *>(extra));
}

// Bare Base64 of a PKCS#7 handle's DER.
xrc pkcs7_text(XHandle *p7, char **out) {
  XBlob text = {0, nullptr};
  // On failure TRY returns with *out untouched; on success the text buffer passes to the caller,
  // since nothing here frees it.
  TRY(zmxCryptEncodeObject(p7, XH_PKCS7, &text, XFMT_TEXT_OUT, nullptr));
  *out = reinterpret_cast<char *>(text.data);
  return XRC_OK;
}

// Owner of the handles of one call: the destructor runs on each return, also those hidden in TRY,
// so no path needs its own handle cleanup.
struct Handles {
  XHandle *cert = nullptr, *part = nullptr, *result = nullptr;  // part: key or signer info
  ~Handles() {
    zmxCryptFreeHandle(result);
    zmxCryptFreeHandle(part);
    zmxCryptFreeHandle(cert);
  }
};

}  // namespace

xrc zmxCryptPKCS7SignText(const char *certificate, const char *privateKey, const char *password,
                          XHandle *store, const uint8_t *data, uint32_t length, uint32_t flags,
                          uint32_t requiredKeyUsage, uint32_t hash, char **out) {
  ENSURE(certificate && privateKey && data && out, XRC_BAD_ARG);
  Handles h;
  TRY(decode_text(XH_CERT, certificate, nullptr, &h.cert));
  // The gate runs before the private key is decoded, so a certificate refused for its usage ends
  // the call with key and password unused.
  TRY(zmxCryptCheckKeyUsageGate(h.cert, requiredKeyUsage));
  TRY(decode_text(XH_PRIVATE_KEY, privateKey, password, &h.part));
  TRY(zmxCryptPKCS7Sign(h.cert, h.part, store, data, length, flags, hash, &h.result));
  // The text is made before h goes out of scope, while h.result is still alive.
  return pkcs7_text(h.result, out);
}

xrc zmxCryptComposeSignatureText(const char *certificate, const char *signerInfo, uint32_t reserved,
                                 char **out) {
  ENSURE(certificate && signerInfo && out, XRC_BAD_ARG);
  Handles h;
  TRY(decode_text(XH_CERT, certificate, nullptr, &h.cert));
  TRY(decode_text(XH_SIGNER_INFO, signerInfo, nullptr, &h.part));
  TRY(zmxCryptComposeSignature(h.cert, h.part, reserved, &h.result));
  return pkcs7_text(h.result, out);
}

xrc zmxCryptPKCS7EncryptText(const char *certificate, const uint8_t *data, uint32_t length,
                             uint32_t cipher, uint32_t requiredKeyUsage, char **out) {
  ENSURE(certificate && out, XRC_BAD_ARG);
  Handles h;
  TRY(decode_text(XH_CERT, certificate, nullptr, &h.cert));
  TRY(zmxCryptCheckKeyUsageGate(h.cert, requiredKeyUsage));
  XBlob der = {0, nullptr};
  TRY(zmxCryptPKCS7Encrypt(h.cert, data, length, cipher, &der));
  XBlob text = {0, nullptr};
  // No TRY here: der is a plain blob that Handles does not cover, so rc is kept until der has been
  // freed on both outcomes.
  xrc rc = zmxCryptPEMEncode(der.data, der.length, &text, nullptr);
  zmxCryptFreeBlob(&der);
  if (rc == XRC_OK) *out = reinterpret_cast<char *>(text.data);
  return rc;
}

xrc zmxCryptPKCS7DecryptText(const char *certificate, const char *privateKey, const char *password,
                             const char *envelope, uint32_t reserved, uint32_t requiredKeyUsage,
                             uint8_t **content, uint32_t *contentLength) {
  ENSURE(certificate && privateKey && envelope && content, XRC_BAD_ARG);
  Handles h;
  TRY(decode_text(XH_CERT, certificate, nullptr, &h.cert));
  TRY(decode_text(XH_PRIVATE_KEY, privateKey, password, &h.part));
  XBlob der = {0, nullptr};
  TRY(zmxCryptPEMDecode(envelope, static_cast<uint32_t>(std::strlen(envelope)), &der, nullptr));
  // Here the gate comes after the key and the envelope are decoded, so bad text in either is
  // reported ahead of a refused usage. der is already held, which is why the result goes to rc
  // instead of TRY.
  xrc rc = zmxCryptCheckKeyUsageGate(h.cert, requiredKeyUsage);
  if (rc == XRC_OK) {
    XBlob opened = {0, nullptr};
    rc = zmxCryptPKCS7Decrypt(h.cert, h.part, der.data, der.length, reserved, &opened);
    *content = rc == XRC_OK ? opened.data : nullptr;
    // contentLength is optional, content is not. A failed decryption sets them to 0 and null; a
    // return before this block leaves both as the caller had them.
    if (contentLength) *contentLength = rc == XRC_OK ? opened.length : 0;
  }
  zmxCryptFreeBlob(&der);
  return rc;
}
