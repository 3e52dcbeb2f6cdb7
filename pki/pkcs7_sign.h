// PKCS#7 signed data made by the engine: signing through a key handle,
// signed data around a ready signature, composition from a signer info, and
// their text forms.
#pragma once
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "pki/xhandle.h"

// Sign flags. Other bits are ignored and may carry a caller's own.
enum : uint32_t {
  XP7_NO_CERTS = 0x100,  // no certificate at all; wins over XP7_CHAIN
  XP7_CHAIN = 0x200,     // the signer's chain from a store
  XP7_DETACHED = 0x4000,
};

// Signed data over data with the key handle, every private-key operation
// through the handle's key operations. hash: index in the low 4 bits.
// Results: 5060 key and certificate differ, 5061 any other signing failure.
xrc zmxCryptPKCS7Sign(XHandle *certificate, XHandle *privateKey, XHandle *store,
                      const uint8_t *data, uint32_t length, uint32_t flags, uint32_t hash,
                      XHandle **out);
// The same from PEM or Base64 texts; *out: bare Base64 of the DER.
xrc zmxCryptPKCS7SignText(const char *certificate, const char *privateKey, const char *password,
                          XHandle *store, const uint8_t *data, uint32_t length, uint32_t flags,
                          uint32_t requiredKeyUsage, uint32_t hash, char **out);

// Signed data around a signature made elsewhere (taken as given); flags:
// XP7_DETACHED, XP7_NO_CERTS. Failing steps give 5061.
xrc zmx_PKCS7_compose_signed(const uint8_t *signature, uint32_t signatureLength,
                             XHandle *certificate, const uint8_t *data, uint32_t length,
                             uint32_t flags, uint32_t hash, XHandle **out);
// Raw PKCS#1 v1.5 signature of data (hash with XSIGN_DIGEST_DATA), then
// signed data around it. A null data pointer is 5005; empty data signs.
xrc zmx_PKCS7_sign_composed(XHandle *certificate, XHandle *privateKey, const uint8_t *data,
                            uint32_t length, uint32_t flags, uint32_t hash, XHandle **out);

// Detached signed data from a copy of a signer info and the certificate.
xrc zmxCryptComposeSignature(XHandle *certificate, XHandle *signerInfo, uint32_t reserved,
                             XHandle **out);
// The same from texts (certificate PEM or Base64, signer info bare Base64).
xrc zmxCryptComposeSignatureText(const char *certificate, const char *signerInfo, uint32_t reserved,
                                 char **out);

// Engine routines of the signing path; failures are reported as reasons on
// the calling thread's error queue.
//
// Signed data with one signer info; options: PKCS7_DETACHED, PKCS7_NOCERTS
// (binary content and no authenticated attributes always).
PKCS7 *zmx_PKCS7_sign(X509 *certificate, XHandle *privateKey, STACK_OF(X509) *extra,
                      const uint8_t *data, uint32_t length, int options, uint32_t hash);
// A signer info for certificate with the digest of md; the key handle only
// names the signature algorithm (its type slot).
PKCS7_SIGNER_INFO *zmx_PKCS7_add_signature(PKCS7 *p7, X509 *certificate, XHandle *privateKey,
                                           const EVP_MD *md);
// version 1, issuer and serial of certificate, the digest of md and the
// signature algorithm keyNid, both with NULL parameters; 1 or 0.
int zmx_signer_info_fill(PKCS7_SIGNER_INFO *si, X509 *certificate, const EVP_MD *md, int keyNid);
int zmx_PKCS7_SIGNER_INFO_set(PKCS7_SIGNER_INFO *si, X509 *certificate, XHandle *privateKey,
                              const EVP_MD *md);
// Signs every signer info that has no signature yet with privateKey (none:
// nothing is signed) over the digest of data, and stores data as the content
// unless p7 is detached. 1 or 0.
int zmx_PKCS7_dataFinal(PKCS7 *p7, const uint8_t *data, uint32_t length, XHandle *privateKey);
// PKCS#1 v1.5 signature of a DigestInfo {digest_nid, digest} through the
// handle's encrypt slot into sig (key size bytes). 1 or 0.
int zmx_RSA_sign(int digest_nid, const uint8_t *digest, uint32_t n, uint8_t *sig,
                 uint32_t *sigLength, XHandle *privateKey);
