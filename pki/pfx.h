// Unpacked contents of a PKCS#12 handle (its ext).
#pragma once
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/safestack.h>
#include <openssl/x509.h>

#include "pki/xhandle.h"

DEFINE_STACK_OF(EVP_PKEY)

struct XPFXContents {
  STACK_OF(EVP_PKEY) * keys;  // every private key, in bag order
  STACK_OF(X509) * certs;     // certificates whose bag has a localKeyID
};

// Frees both lists element by element, then the record; null is ignored.
void zmCryptFreePFXContents(XPFXContents *contents);

// Checks the MAC with the password (null or empty: no password, then the
// empty string), unpacks the safes and keeps every key and every certificate
// with a localKeyID in the handle, in place of what it held.
xrc zmxCryptPFXParse(XHandle *pfx, const char *password);
// Handles sharing the key or certificate at index (by reference).
xrc zmxCryptPFXGetPrivateKey(XHandle *pfx, int32_t index, uint32_t unused, XHandle **out);
xrc zmxCryptPFXGetCertificate(XHandle *pfx, int32_t index, uint32_t unused, XHandle **out);
// Appends the keys and certificates of bags (recursively); 0 or 5093.
xrc zmxCryptPFXWalkBags(const STACK_OF(PKCS12_SAFEBAG) *bags, const char *password,
                        int passwordLength, STACK_OF(EVP_PKEY) *keys, STACK_OF(X509) *certs);
