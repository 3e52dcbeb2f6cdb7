// Search index of a sorted CRL: the entries' serials, in the list's order,
// in one array, so that a lookup by halves touches little memory. It hangs
// on the CRL handle (ext) and serves only while the list it was built from
// is still sorted and of the same length (appending clears the sorted mark).
#pragma once
#include <openssl/x509.h>

#include "pki/xhandle.h"

// A serial to look up: content bytes and INTEGER type.
struct XSerialKey {
  const uint8_t *p;
  int n;
  int type;
};

// Builds (or rebuilds) the index of a sorted list; without memory the
// handle simply has none.
void zmCryptCRLIndexBuild(XHandle *crl, const STACK_OF(X509_REVOKED) * list);
void zmCryptCRLIndexFree(XHandle *crl);
// Position of the entry with the key's serial, -1 when none; -2 when the
// handle has no index for list.
int zmCryptCRLIndexFind(const XHandle *crl, const STACK_OF(X509_REVOKED) * list,
                        const XSerialKey &key);
