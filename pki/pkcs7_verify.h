// PKCS#7 signed-data verification.
#pragma once
#include <openssl/pkcs7.h>
#include <openssl/x509_vfy.h>

#include "pki/xhandle.h"

// Verify flags: 0x4000 detached content; 0x1 verify the signer's chain;
// 0x2 verify it with CRL checks.
enum : uint32_t { XVERIFY_CHAIN = 0x1, XVERIFY_DETACHED = 0x4000 };

// Verifies signer index; the outputs (each optional) are set only on success.
xrc zmxCryptPKCS7Verify(XHandle *store, XHandle *pkcs7, const uint8_t *content, uint32_t length,
                        const char *criteria, int32_t index, uint32_t flags, int64_t time,
                        XHandle **signerInfo, XHandle **signerCert);
// The same for PKCS#7 text and signer 0, with the key-usage gate; the texts
// are bare Base64, each made only when asked for.
xrc zmxCryptPKCS7VerifyText(XHandle *store, const char *text, const uint8_t *content,
                            uint32_t length, const char *criteria, uint32_t flags,
                            uint32_t requiredKeyUsage, int64_t time, char **signerInfoText,
                            char **signerCertText);

// The verifier: 1 or 0 with its reason queued. Only PKCS7_NOVERIFY of flags
// is read.
int mod_PKCS7_verify(PKCS7 *p7, STACK_OF(X509) *certs, BIO *indata, BIO *out, X509_STORE *store,
                     int flags, X509_STORE_CTX_verify_fn fn, const char *criteria, int index,
                     int64_t time);
// The verifier's newest reason as a result code.
xrc zmCryptMapPKCS7VerifyReason(uint32_t reason);
