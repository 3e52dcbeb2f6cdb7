// CRL entries sorted, counted, looked up and read; the issuer and the update
// times as text.
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <cstring>

#include "pki/certs.h"
#include "pki/crl.h"
#include "pki/names.h"

namespace {

const ASN1_INTEGER *serial_of(const STACK_OF(X509_REVOKED) *list, int i) {
  return X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(list, i));
}

// Index of the entry with that serial, or -1. A sorted list is searched by
// halves; the library sorts entries by ASN1_STRING_cmp of their serials
// (length, then bytes, then type), so the search compares the same way.
int index_of(const STACK_OF(X509_REVOKED) *list, const ASN1_INTEGER *serial) {
  int n = sk_X509_REVOKED_num(list);
  if (n <= 0) return -1;
  if (sk_X509_REVOKED_is_sorted(list)) {
    int lo = 0, hi = n;
    while (lo < hi) {
      int mid = lo + (hi - lo) / 2;
      int c = ASN1_STRING_cmp(serial_of(list, mid), serial);
      if (c == 0) return mid;
      if (c < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    return -1;
  }
  for (int i = 0; i < n; i++)
    if (ASN1_STRING_cmp(serial_of(list, i), serial) == 0) return i;
  return -1;
}

// 5020 + the CRLReason value, 5020 without a reason, 5001 for a value
// outside the table or a reason that does not decode.
uint32_t reason_code(const X509_REVOKED *e) {
  int crit = 0;
  auto *r = static_cast<ASN1_ENUMERATED *>(
      X509_REVOKED_get_ext_d2i(e, NID_crl_reason, &crit, nullptr));
  ERR_clear_error();
  if (!r) return static_cast<uint32_t>(crit == -1 ? XRC_REVOKED : XRC_GENERAL);
  long v = ASN1_ENUMERATED_get(r);
  ASN1_ENUMERATED_free(r);
  ERR_clear_error();
  bool known = (v >= 0 && v <= 6) || v == 8;
  return known ? static_cast<uint32_t>(XRC_REVOKED + v) : static_cast<uint32_t>(XRC_GENERAL);
}

// Serial bytes by the output-buffer convention, without a NUL; a short
// caller buffer gives 5003 and is left as it was.
xrc put_serial(XBlob *out, const ASN1_INTEGER *s) {
  auto n = static_cast<uint32_t>(ASN1_STRING_length(s));
  if (out->data) {
    ENSURE(out->length >= n, XRC_BUFFER_TOO_SMALL);
  } else {
    out->data = static_cast<uint8_t *>(zmxCryptMalloc(n ? n : 1));
    ENSURE(out->data, XRC_NO_MEMORY);
  }
  if (n) std::memcpy(out->data, ASN1_STRING_get0_data(s), n);
  out->length = n;
  return XRC_OK;
}

xrc time_text(const ASN1_TIME *t, int32_t format, char *date) {
  ENSURE(t && ASN1_STRING_length(t) > 0, XRC_GENERAL);
  return zmCryptTimeToText(t, format, date);
}

}  // namespace

xrc zmxCryptCRLSortRevoked(XHandle *h) {
  X509_CRL *crl;
  TRY(zmx_crl_of(h, &crl));
  if (X509_CRL_get_REVOKED(crl)) X509_CRL_sort(crl);
  return XRC_OK;
}

xrc zmxCryptCRLRevokedCount(XHandle *h, uint32_t *count) {
  X509_CRL *crl;
  TRY(zmx_crl_of(h, &crl));
  ENSURE(count, XRC_BAD_ARG);
  int n = sk_X509_REVOKED_num(X509_CRL_get_REVOKED(crl));
  *count = n > 0 ? static_cast<uint32_t>(n) : 0;
  return XRC_OK;
}

xrc zmxCryptCRLFindRevoked(X509_CRL *crl, const ASN1_INTEGER *serial, char *date,
                           uint32_t *reason, XBlob *found) {
  ENSURE(crl && serial && date && reason, XRC_BAD_ARG);
  *reason = 0;
  date[0] = 0;
  STACK_OF(X509_REVOKED) *list = X509_CRL_get_REVOKED(crl);
  int at = index_of(list, serial);
  if (at < 0) return XRC_OK;
  const X509_REVOKED *e = sk_X509_REVOKED_value(list, at);
  TRY(zmCryptTimeToText(X509_REVOKED_get0_revocationDate(e), 0, date));
  if (found) TRY(put_serial(found, X509_REVOKED_get0_serialNumber(e)));
  *reason = reason_code(e);
  return XRC_OK;
}

xrc zmxCryptCRLFindRevokedSerial(XHandle *h, const char *hex, char *date, uint32_t *reason,
                                 XBlob *found) {
  X509_CRL *crl;
  TRY(zmx_crl_of(h, &crl));
  ENSURE(hex && date && reason, XRC_BAD_ARG);
  ASN1_INTEGER *serial = ASN1_INTEGER_new();
  ENSURE(serial, XRC_NO_MEMORY);
  xrc rc = zmx_integer_from_hex(hex, serial);
  if (rc == XRC_OK) rc = zmxCryptCRLFindRevoked(crl, serial, date, reason, found);
  ASN1_INTEGER_free(serial);
  return rc;
}

xrc zmxCryptCRLFindRevokedCert(XHandle *h, XHandle *cert, char *date, uint32_t *reason,
                               XBlob *found) {
  X509_CRL *crl;
  X509 *x;
  TRY(zmx_crl_of(h, &crl));
  TRY(zmx_cert_of(cert, &x));
  ENSURE(date && reason, XRC_BAD_ARG);
  const ASN1_INTEGER *serial = X509_get0_serialNumber(x);
  ENSURE(serial, XRC_GENERAL);
  return zmxCryptCRLFindRevoked(crl, serial, date, reason, found);
}

xrc zmxCryptCRLGetRevokedInfo(XHandle *h, uint32_t index, XBlob *serial, char *date,
                              uint32_t *reason) {
  X509_CRL *crl;
  TRY(zmx_crl_of(h, &crl));
  ENSURE(serial && date && reason, XRC_BAD_ARG);
  STACK_OF(X509_REVOKED) *list = X509_CRL_get_REVOKED(crl);
  int n = sk_X509_REVOKED_num(list);
  ENSURE(n > 0 && index < static_cast<uint32_t>(n), XRC_GENERAL);
  const X509_REVOKED *e = sk_X509_REVOKED_value(list, static_cast<int>(index));
  TRY(zmCryptTimeToText(X509_REVOKED_get0_revocationDate(e), 0, date));
  TRY(put_serial(serial, X509_REVOKED_get0_serialNumber(e)));
  *reason = reason_code(e);
  return XRC_OK;
}

xrc zmxCryptCRLGetIssuer(XHandle *h, int32_t format, char **out) {
  X509_CRL *crl;
  TRY(zmx_crl_of(h, &crl));
  ENSURE(out, XRC_BAD_ARG);
  return zmCryptNameToText(X509_CRL_get_issuer(crl), format, out);
}

xrc zmxCryptCRLGetLastUpdate(XHandle *h, int32_t format, char *date) {
  X509_CRL *crl;
  TRY(zmx_crl_of(h, &crl));
  ENSURE(date, XRC_BAD_ARG);
  return time_text(X509_CRL_get0_lastUpdate(crl), format, date);
}

xrc zmxCryptCRLGetNextUpdate(XHandle *h, int32_t format, char *date) {
  X509_CRL *crl;
  TRY(zmx_crl_of(h, &crl));
  ENSURE(date, XRC_BAD_ARG);
  return time_text(X509_CRL_get0_nextUpdate(crl), format, date);
}
