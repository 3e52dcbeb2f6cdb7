// Certificate fields read back: serial number, names, validity, public key
// and the key-usage mask.
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <cstring>

#include "pki/certs.h"
#include "pki/names.h"

namespace {

xrc name_text(XHandle *h, const X509_NAME *(*get)(const X509 *), int32_t format, char **out) {
  X509 *x;
  TRY(zmx_cert_of(h, &x));
  ENSURE(out, XRC_BAD_ARG);
  return zmCryptNameToText(get(x), format, out);
}

const X509_NAME *subject_of(const X509 *x) { return X509_get_subject_name(x); }
const X509_NAME *issuer_of(const X509 *x) { return X509_get_issuer_name(x); }

xrc time_text(XHandle *h, const ASN1_TIME *(*get)(const X509 *), int32_t format, char *out) {
  X509 *x;
  TRY(zmx_cert_of(h, &x));
  ENSURE(out, XRC_BAD_ARG);
  return zmCryptTimeToText(get(x), format, out);
}

}  // namespace

xrc zmx_public_key_handle(EVP_PKEY *pkey, XHandle **out) {
  ERR_clear_error();
  ENSURE(pkey, XRC_GENERAL);
  xrc rc = zmCryptNewHandle(out, XH_PUBLIC_KEY, pkey, zmCryptGetPublicKeyMethods(),
                            const_cast<XKeyOps *>(zmCryptGetPublicKeyOps()));
  if (rc != XRC_OK) EVP_PKEY_free(pkey);
  return rc;
}

// The magnitude bytes, most significant first; a short caller buffer gives
// 5003 and is left as it was.
xrc zmxCryptCertGetSerialNumber(XHandle *h, XBlob *out) {
  X509 *x;
  TRY(zmx_cert_of(h, &x));
  ENSURE(out, XRC_BAD_ARG);
  const ASN1_INTEGER *serial = X509_get0_serialNumber(x);
  auto n = static_cast<uint32_t>(ASN1_STRING_length(serial));
  if (out->data) {
    ENSURE(out->length >= n, XRC_BUFFER_TOO_SMALL);
  } else {
    out->data = static_cast<uint8_t *>(zmxCryptMalloc(n ? n : 1));
    ENSURE(out->data, XRC_NO_MEMORY);
  }
  if (n) std::memcpy(out->data, ASN1_STRING_get0_data(serial), n);
  out->length = n;
  return XRC_OK;
}

xrc zmxCryptCertGetSubject(XHandle *h, int32_t format, char **out) {
  return name_text(h, subject_of, format, out);
}
xrc zmxCryptCertGetIssuer(XHandle *h, int32_t format, char **out) {
  return name_text(h, issuer_of, format, out);
}
xrc zmxCryptCertGetNotBefore(XHandle *h, int32_t format, char *out) {
  return time_text(h, X509_get0_notBefore, format, out);
}
xrc zmxCryptCertGetNotAfter(XHandle *h, int32_t format, char *out) {
  return time_text(h, X509_get0_notAfter, format, out);
}

xrc zmxCryptCertGetPublicKey(XHandle *h, XHandle **out) {
  X509 *x;
  TRY(zmx_cert_of(h, &x));
  ENSURE(out, XRC_BAD_ARG);
  return zmx_public_key_handle(X509_get_pubkey(x), out);
}

xrc zmCryptGetKeyUsageBits(const X509 *cert, uint32_t *mask) {
  ENSURE(cert && mask, XRC_BAD_ARG);
  *mask = 0;
  auto *bits = static_cast<ASN1_BIT_STRING *>(
      X509_get_ext_d2i(cert, NID_key_usage, nullptr, nullptr));
  ERR_clear_error();
  ENSURE(bits, XRC_NO_KEY_USAGE);
  const uint8_t *d = ASN1_STRING_get0_data(bits);
  int n = ASN1_STRING_length(bits);
  uint32_t v = n > 0 ? d[0] : 0;
  if (n > 1) v |= static_cast<uint32_t>(d[1]) << 8;
  ASN1_BIT_STRING_free(bits);
  *mask = v;
  return XRC_OK;
}

xrc zmxCryptCertGetKeyUsages(XHandle *h, uint32_t *mask) {
  X509 *x;
  TRY(zmx_cert_of(h, &x));
  ENSURE(mask, XRC_BAD_ARG);
  return zmCryptGetKeyUsageBits(x, mask);
}

xrc zmxCryptCheckKeyUsageGate(XHandle *cert, uint32_t required) {
  if (required == 0) return XRC_OK;
  uint32_t mask = 0;
  xrc rc = zmxCryptCertGetKeyUsages(cert, &mask);
  if (rc == XRC_NO_KEY_USAGE) return XRC_OK;
  TRY(rc);
  return (mask & required) == required ? XRC_OK : XRC_KEY_USAGE;
}
