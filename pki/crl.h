// Certificate revocation lists built in type-3 handles: issuer, update times,
// extensions and revoked entries; sorting, counting, lookup and reading.
//
// Reason codes at the boundary are 5020 + the CRLReason value (0 to 6 and 8);
// 5001 stands for a reason outside that set when an entry is read.
#pragma once
#include <openssl/x509.h>

#include "pki/xhandle.h"

// Date buffers hold the 19-character time text and its NUL.
constexpr size_t kCrlDateText = 20;

xrc zmxCryptCRLCreate(XHandle **out);
xrc zmxCryptCRLSetIssuer(XHandle *crl, const char *name);
xrc zmxCryptCRLSetIssuerByCert(XHandle *crl, XHandle *cert);
xrc zmxCryptCRLSetLastUpdate(XHandle *crl, const char *time);
xrc zmxCryptCRLSetNextUpdate(XHandle *crl, const char *time);
// value: XAuthorityKeyIdValue* (authorityKeyIdentifier) or XBlob* of the
// number's bytes, most significant first (crlNumber; stored minimal).
xrc zmxCryptCRLSetExtension(XHandle *crl, const char *name, const void *value, uint32_t critical);

// reason: 0 for none, a CRLReason value (1 to 6, 8) or its code (5020 to
// 5026, 5028); anything else 5005 with nothing changed.
xrc zmxCryptCRLAddRevokedSerial(XHandle *crl, const char *hexSerial, const char *date,
                                int32_t reason);
xrc zmxCryptCRLAddRevokedCert(XHandle *crl, XHandle *cert, const char *date, int32_t reason);
xrc zmxCryptCRLAddRevoked(X509_CRL *crl, const ASN1_INTEGER *serial, const char *date,
                          int32_t reason);

// Sorts the entries by serial (the library's entry order) and numbers them;
// lookups then search by halves until the next entry is appended.
xrc zmxCryptCRLSortRevoked(XHandle *crl);
xrc zmxCryptCRLRevokedCount(XHandle *crl, uint32_t *count);

// Lookups: *reason 0 and an empty date when the serial is not listed, else
// the entry's reason code and revocation date. serial (optional) receives the
// entry's serial bytes, allocated, when it is found.
xrc zmxCryptCRLFindRevokedSerial(XHandle *crl, const char *hexSerial, char *date, uint32_t *reason,
                                 XBlob *serial);
xrc zmxCryptCRLFindRevokedCert(XHandle *crl, XHandle *cert, char *date, uint32_t *reason,
                               XBlob *serial);
xrc zmxCryptCRLFindRevoked(X509_CRL *crl, const ASN1_INTEGER *serial, char *date, uint32_t *reason,
                           XBlob *found);

// The entry at index (5001 outside the list): serial bytes by the output
// buffer convention (no NUL), date text and reason code.
xrc zmxCryptCRLGetRevokedInfo(XHandle *crl, uint32_t index, XBlob *serial, char *date,
                              uint32_t *reason);

xrc zmxCryptCRLGetIssuer(XHandle *crl, int32_t format, char **out);
// 5001 when the CRL has no such time.
xrc zmxCryptCRLGetLastUpdate(XHandle *crl, int32_t format, char *date);
xrc zmxCryptCRLGetNextUpdate(XHandle *crl, int32_t format, char *date);

// The CRL of a type-3 handle: 5005 without one, 5006 for another type.
inline xrc zmx_crl_of(XHandle *h, X509_CRL **crl) {
  ENSURE(h && h->object, XRC_BAD_ARG);
  ENSURE(h->type == XH_CRL, XRC_WRONG_TYPE);
  *crl = static_cast<X509_CRL *>(h->object);
  return XRC_OK;
}
