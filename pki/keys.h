// Key operations of key handles: raw RSA, raw sign and verify, components,
// public-key makers and key matching.
#pragma once
#include <openssl/evp.h>

#include "pki/xhandle.h"

// Raw PKCS#1 v1.5 RSA; padding is accepted and not read.
xrc zmCryptPrivateEncrypt(XHandle *key, const uint8_t *data, uint32_t length, uint32_t padding,
                          XBlob *out);
xrc zmCryptPrivateDecrypt(XHandle *key, const uint8_t *data, uint32_t length, uint32_t padding,
                          XBlob *out);
xrc zmCryptPublicEncrypt(XHandle *key, const uint8_t *data, uint32_t length, uint32_t padding,
                         XBlob *out);
xrc zmCryptPublicDecrypt(XHandle *key, const uint8_t *data, uint32_t length, uint32_t padding,
                         XBlob *out);
int32_t zmCryptKeySize(XHandle *key);
int32_t zmCryptKeyType(XHandle *key);

// Raw signature with or without DigestInfo (flags: see pki/digest.h).
xrc zmxCryptPureSign(XHandle *privateKey, const uint8_t *data, uint32_t length, uint32_t flags,
                     XBlob *out);
// 0 valid, 5036 not valid.
xrc zmxCryptPureVerify(XHandle *publicKey, const uint8_t *sig, uint32_t sigLength,
                       const uint8_t *data, uint32_t length, uint32_t flags);

// RSA components as unsigned big-endian bytes. A caller buffer that is too
// short gives 5003 and keeps its length; a component the key does not hold
// (a public key's d, a token key's primes) gives 5043.
xrc zmCryptRSAGetModulus(XHandle *key, XBlob *out);
xrc zmCryptRSAGetPublicExponent(XHandle *key, XBlob *out);
xrc zmCryptRSAGetPrime1(XHandle *key, XBlob *out);
xrc zmCryptRSAGetPrime2(XHandle *key, XBlob *out);
xrc zmCryptRSAGetExponent1(XHandle *key, XBlob *out);
xrc zmCryptRSAGetExponent2(XHandle *key, XBlob *out);
xrc zmCryptRSAGetCoefficient(XHandle *key, XBlob *out);
xrc zmCryptRSAGetPrivateExponent(XHandle *key, XBlob *out);

// Public-key handles (type 7) on the library's software RSA.
xrc zmxCryptCreateRSAPublicKey(const uint8_t *modulus, uint32_t modulusLength,
                               const uint8_t *exponent, uint32_t exponentLength, int32_t reserved,
                               XHandle **out);
xrc zmxCryptPrivateKeyGetPublicKey(XHandle *privateKey, XHandle **out);

// 0 when the handle's key and publicKey are the same public key, else 5060.
xrc zmx_check_public_key(XHandle *key, EVP_PKEY *publicKey);

// DER keys: RSA keys through the RSA decoders (see pki/rsa_decode.cpp),
// anything else through OpenSSL's generic decoder in the thread's contexts.
// Null when the input is no key of the kind.
EVP_PKEY *zmx_read_private_der(const uint8_t *der, long n);  // traditional or PKCS#8
EVP_PKEY *zmx_read_public_der(const uint8_t *der, long n);   // SubjectPublicKeyInfo

// The EVP_PKEY of a key handle (type 6 or 7), or null.
EVP_PKEY *zmx_key_pkey(XHandle *key);
// The RSA key inside an RSA EVP_PKEY (for a provider key, the library's
// cached RSA copy; for a token key, the RSA on the token method); null for
// any other key.
RSA *zmx_pkey_rsa(const EVP_PKEY *pkey);
// The RSA that the calling thread's private operations on a key handle use:
// for a software private key, the slot's own copy once another slot works on
// the key (see pki/rsa_copies.cpp); otherwise zmx_pkey_rsa of its key.
RSA *zmx_private_rsa(XHandle *key);
// Releases the copies zmx_private_rsa made for a handle.
void zmx_free_key_copies(XHandle *h);
