// PKCS#7 enveloped data for one recipient certificate, and its opening with
// the certificate and its private key (the content key unwrapped through the
// key handle's operations, so a token key opens envelopes on its token).
#pragma once
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "pki/xhandle.h"

// Content ciphers by selector (low 8 bits): 0 and 1 DES-CBC, 2 DES-EDE3-CBC,
// 4 RC4; any other value is 5005, a cipher the library lacks 5004.
// out: the DER by the output-buffer convention.
xrc zmxCryptPKCS7Encrypt(XHandle *certificate, const uint8_t *data, uint32_t length,
                         uint32_t cipher, XBlob *out);
// out: the content by the output-buffer convention (allocated with a NUL
// after it). 5042 not enveloped data, 5060 key of another certificate, 5064
// any other failure to open.
xrc zmxCryptPKCS7Decrypt(XHandle *certificate, XHandle *privateKey, const uint8_t *der,
                         uint32_t length, uint32_t reserved, XBlob *out);

// Text forms with the key-usage gate; *out: bare Base64 of the DER.
xrc zmxCryptPKCS7EncryptText(const char *certificate, const uint8_t *data, uint32_t length,
                             uint32_t cipher, uint32_t requiredKeyUsage, char **out);
// envelope: bare Base64 (no armour). *content gets the content (null after a
// failed opening) and *contentLength, when given, its length (0 then); both
// stay as they were when an earlier step fails.
xrc zmxCryptPKCS7DecryptText(const char *certificate, const char *privateKey, const char *password,
                             const char *envelope, uint32_t reserved, uint32_t requiredKeyUsage,
                             uint8_t **content, uint32_t *contentLength);

// Engine routines; failures are reported as reasons on the error queue.
//
// Enveloped data of data for the recipients (binary content).
PKCS7 *zmx_PKCS7_encrypt(STACK_OF(X509) *recipients, const EVP_CIPHER *cipher, const uint8_t *data,
                         uint32_t length, int options);
// The content of enveloped data into *out (allocated, a NUL after it). 1 or 0.
int zmx_PKCS7_decrypt(PKCS7 *p7, XHandle *privateKey, X509 *certificate, XBlob *out, int options);

// A cipher context for decrypting p7's content: the recipient info of
// certificate found, its key unwrapped with privateKey, the parameters read.
// content: the encrypted bytes (present, possibly empty).
struct XEnvelopeOpen {
  EVP_CIPHER_CTX *ctx;
  const ASN1_OCTET_STRING *content;
};
int zmx_PKCS7_dataDecode(PKCS7 *p7, XHandle *privateKey, X509 *certificate, XEnvelopeOpen *open);
