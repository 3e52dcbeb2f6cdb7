// Signing and verifying the to-be-signed part of a structure through the key
// handle's operations.
#pragma once
#include <openssl/asn1.h>
#include <openssl/x509.h>

#include "pki/xhandle.h"

// DER encoder of the to-be-signed type, as OpenSSL declares them.
typedef int zmx_i2d_fn(const void *, unsigned char **);

// Sets the given algorithm identifiers to the RSA signature algorithm of the
// hash index, signs the DER of tbs and stores the signature; returns its
// length, 0 on failure (reasons on the error queue).
int zmx_ASN1_item_sign(zmx_i2d_fn *i2d, X509_ALGOR *algor1, X509_ALGOR *algor2,
                       ASN1_BIT_STRING *signature, const void *tbs, XHandle *key, int hash);
// 1 valid, -1 not valid or not verifiable.
int zmx_ASN1_item_verify(zmx_i2d_fn *i2d, const X509_ALGOR *algor, const ASN1_BIT_STRING *signature,
                         const void *tbs, XHandle *key);
// The same over the to-be-signed part's DER as it stands.
int zmx_verify_der(const X509_ALGOR *algor, const ASN1_BIT_STRING *signature, const uint8_t *der,
                   uint32_t length, XHandle *key);
