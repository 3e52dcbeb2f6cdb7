// Certificates and certificate requests built field by field in handles,
// their extensions, signing and verifying, and the key-pair check.
#pragma once
#include <openssl/x509.h>

#include "pki/xhandle.h"

// Value of an authority key identifier; each member optional (null: absent).
struct XAuthorityKeyIdValue {
  XBlob *keyId;
  const char *issuer;  // general-name text
  const char *serial;  // hexadecimal
};

// Extended key usage bits (the value bytes as a little-endian mask).
enum : uint32_t {
  XEKU_SERVER_AUTH = 0x1,
  XEKU_CLIENT_AUTH = 0x2,
  XEKU_EMAIL = 0x4,
  XEKU_CODE_SIGNING = 0x8,
  XEKU_MS_SGC = 0x10,
  XEKU_NS_SGC = 0x20,
  XEKU_SMARTCARD_LOGIN = 0x40,
  XEKU_TIME_STAMPING = 0x80,
};

// Certificates: building.
xrc zmxCryptCertificateCreate(XHandle **out);
xrc zmxCryptCertSetSerialNumber(XHandle *cert, const char *hex);
xrc zmxCryptCertSetIssuer(XHandle *cert, const char *name);
xrc zmxCryptCertSetSubject(XHandle *cert, const char *name);
xrc zmxCryptCertSetIssuerByCert(XHandle *cert, XHandle *issuerCert);
xrc zmxCryptCertSetNotBefore(XHandle *cert, const char *time);
xrc zmxCryptCertSetNotAfter(XHandle *cert, const char *time);
xrc zmxCryptCertSetPublicKey(XHandle *cert, XHandle *publicKey);
// value: XBlob* (nsCertType, keyUsage, subjectKeyIdentifier, crlNumber,
// extendedKeyUsage), text (alternative names, basicConstraints,
// crlDistributionPoints) or XAuthorityKeyIdValue* (authorityKeyIdentifier).
xrc zmxCryptCertSetExtension(XHandle *cert, const char *name, const void *value,
                             uint32_t critical);
// The same for a text value: names whose value is bytes or a record are
// refused with 5005 before anything changes.
xrc zmxCryptCertSetExtensionText(XHandle *cert, const char *name, const char *value,
                                 uint32_t critical);
xrc zmxCryptCertSetExtensionByOID(XHandle *cert, const char *oid, const char *hexValue,
                                  uint32_t critical);

// Certificates: reading.
xrc zmxCryptCertGetSerialNumber(XHandle *cert, XBlob *out);
xrc zmxCryptCertGetSubject(XHandle *cert, int32_t format, char **out);
xrc zmxCryptCertGetIssuer(XHandle *cert, int32_t format, char **out);
// out: at least 20 bytes.
xrc zmxCryptCertGetNotBefore(XHandle *cert, int32_t format, char *out);
xrc zmxCryptCertGetNotAfter(XHandle *cert, int32_t format, char *out);
xrc zmxCryptCertGetPublicKey(XHandle *cert, XHandle **out);
xrc zmxCryptCertGetKeyUsages(XHandle *cert, uint32_t *mask);
// Every bit of required must be in the certificate's keyUsage (else 5017);
// a certificate without the extension, or a mask of 0, passes.
xrc zmxCryptCheckKeyUsageGate(XHandle *cert, uint32_t required);
// Key-usage mask of a certificate; 5050 without a keyUsage extension.
xrc zmCryptGetKeyUsageBits(const X509 *cert, uint32_t *mask);

// Requests.
xrc zmxCryptCertReqCreate(XHandle **out);
xrc zmxCryptCertReqSetSubject(XHandle *req, const char *name);
xrc zmxCryptCertReqSetPublicKey(XHandle *req, XHandle *publicKey);
xrc zmxCryptCertReqGetSubject(XHandle *req, int32_t format, char **out);
xrc zmxCryptCertReqGetPublicKey(XHandle *req, XHandle **out);
// flags bit 0: leave the request unsigned. hash: index in the low 4 bits.
xrc zmxCryptGenerateCertRequest(XHandle *privateKey, XHandle *publicKey, const char *subject,
                                uint32_t flags, uint32_t hash, XHandle **out);
enum : uint32_t { XREQ_UNSIGNED = 0x1 };

// Any signable object (certificate, request, CRL).
xrc zmxCryptSignObject(XHandle *object, XHandle *privateKey, uint32_t hash);
xrc zmxCryptVerifyObject(XHandle *object, XHandle *publicKey);
// 0 when both RSA keys have the same modulus and public exponent, else 5060.
xrc zmxCryptCheckKeyPair(XHandle *key, XHandle *otherKey);

// Extension builders over an extension list (shared with CRLs). SetExtension
// first removes an extension of the same identifier, then appends the new
// one at the end; SetExtensionByOID appends without removing.
// Runs fn on obj's extensions moved into a plain list, then moves them back
// (the list may change whatever fn returns); 5002 when a move fails. For
// certificates and CRLs, with their count, delete and add calls.
template <class T, class F>
xrc zmx_with_extensions(T *obj, int (*count)(const T *), X509_EXTENSION *(*take)(T *, int),
                        int (*put)(T *, X509_EXTENSION *, int), F fn) {
  STACK_OF(X509_EXTENSION) *list = sk_X509_EXTENSION_new_null();
  int n = count(obj);
  if (!list || (n > 0 && !sk_X509_EXTENSION_reserve(list, n))) {
    sk_X509_EXTENSION_free(list);
    return XRC_NO_MEMORY;
  }
  while (count(obj) > 0) sk_X509_EXTENSION_push(list, take(obj, 0));
  xrc rc = fn(list);
  for (int i = 0; i < sk_X509_EXTENSION_num(list); i++)
    if (put(obj, sk_X509_EXTENSION_value(list, i), -1) != 1) rc = XRC_NO_MEMORY;
  sk_X509_EXTENSION_pop_free(list, X509_EXTENSION_free);
  return rc;
}

xrc zmxCryptSetExtension(STACK_OF(X509_EXTENSION) *list, const char *name, const void *value,
                         uint32_t critical);
xrc zmxCryptSetExtensionByOID(STACK_OF(X509_EXTENSION) *list, const char *oid,
                              const char *hexValue, uint32_t critical);

// A certificate decoded from DER in the calling thread's object context;
// null when the bytes are refused. *p moves past what was read.
X509 *zmx_d2i_cert(const unsigned char **p, long n);

// The certificate of a type-1 handle: 5005 without one, 5006 for another
// type.
inline xrc zmx_cert_of(XHandle *h, X509 **x) {
  ENSURE(h && h->object, XRC_BAD_ARG);
  ENSURE(h->type == XH_CERT, XRC_WRONG_TYPE);
  *x = static_cast<X509 *>(h->object);
  return XRC_OK;
}

// A type-7 handle that takes over pkey (freed when the handle cannot be
// made); 5001 when pkey is null, the error queue cleared either way.
xrc zmx_public_key_handle(EVP_PKEY *pkey, XHandle **out);

// INTEGER content from hexadecimal text (an odd first digit stands alone),
// leading zero bytes dropped while more than one remains: 5003 beyond 1024
// bytes, 5045 for a non-hexadecimal character, 5002 when refused.
xrc zmx_integer_from_hex(const char *hex, ASN1_INTEGER *out);
// The same content bytes into buf, without an INTEGER: *bytes points into buf.
constexpr int32_t kMaxSerialBytes = 1024;
xrc zmx_integer_bytes_from_hex(const char *hex, uint8_t (&buf)[kMaxSerialBytes],
                               const uint8_t **bytes, int32_t *count);
