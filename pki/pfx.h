// Unpacked contents of a PKCS#12 handle (its ext).
#pragma once
#include <openssl/evp.h>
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
