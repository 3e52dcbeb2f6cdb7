// CRL entries sorted, counted, looked up and read; the issuer and the update
// times as text.
#include <openssl/x509v3.h>

#include <cstring>

#include "pki/certs.h"
#include "pki/crl.h"
#include "pki/crl_index.h"
#include "pki/names.h"

namespace {

XSerialKey key_of(const ASN1_INTEGER *i) {
  return {ASN1_STRING_get0_data(i), ASN1_STRING_length(i), ASN1_STRING_type(i)};
}

// The library's entry order (X509_REVOKED_cmp is ASN1_STRING_cmp of the
// serials): length, then bytes, then type.
int compare(const X509_REVOKED *e, const XSerialKey &k) {
  const ASN1_INTEGER *s = X509_REVOKED_get0_serialNumber(e);
  int d = ASN1_STRING_length(s) - k.n;
  if (d == 0 && k.n) d = std::memcmp(ASN1_STRING_get0_data(s), k.p, static_cast<size_t>(k.n));
  return d ? d : ASN1_STRING_type(s) - k.type;
}

// Index of the entry with that serial, or -1: by halves over a sorted list,
// which the library sorts in the order compare() follows; else a scan.
int index_of(const STACK_OF(X509_REVOKED) * list, const XSerialKey &k) {
  int n = sk_X509_REVOKED_num(list);
  if (n <= 0) return -1;
  if (sk_X509_REVOKED_is_sorted(list)) {
    int lo = 0, hi = n;
    while (lo < hi) {
      int mid = lo + (hi - lo) / 2;
      int c = compare(sk_X509_REVOKED_value(list, mid), k);
      if (c == 0) return mid;
      if (c < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    return -1;
  }
  for (int i = 0; i < n; i++)
    if (compare(sk_X509_REVOKED_value(list, i), k) == 0) return i;
  return -1;
}

// 5020 + the CRLReason value, 5020 without a reason, 5001 for a value
// outside the table, a reason given twice or one that is not the DER of a
// one-byte ENUMERATED (which every value of the table is).
uint32_t reason_code(const X509_REVOKED *e) {
  int at = X509_REVOKED_get_ext_by_NID(e, NID_crl_reason, -1);
  if (at < 0) return XRC_REVOKED;
  if (X509_REVOKED_get_ext_by_NID(e, NID_crl_reason, at) >= 0) return XRC_GENERAL;
  const ASN1_OCTET_STRING *v = X509_EXTENSION_get_data(X509_REVOKED_get_ext(e, at));
  const uint8_t *d = ASN1_STRING_get0_data(v);
  if (ASN1_STRING_length(v) != 3 || d[0] != V_ASN1_ENUMERATED || d[1] != 1) return XRC_GENERAL;
  bool known = d[2] <= 6 || d[2] == 8;
  return known ? static_cast<uint32_t>(XRC_REVOKED + d[2]) : static_cast<uint32_t>(XRC_GENERAL);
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

// h (optional) may carry the search index of the CRL.
xrc find(const XHandle *h, X509_CRL *crl, const XSerialKey &k, char *date, uint32_t *reason,
         XBlob *found) {
  *reason = 0;
  date[0] = 0;
  STACK_OF(X509_REVOKED) *list = X509_CRL_get_REVOKED(crl);
  int at = h ? zmCryptCRLIndexFind(h, list, k) : -2;
  if (at == -2) at = index_of(list, k);
  if (at < 0) return XRC_OK;
  const X509_REVOKED *e = sk_X509_REVOKED_value(list, at);
  TRY(zmCryptTimeToText(X509_REVOKED_get0_revocationDate(e), 0, date));
  if (found) TRY(put_serial(found, X509_REVOKED_get0_serialNumber(e)));
  *reason = reason_code(e);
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
  STACK_OF(X509_REVOKED) *list = X509_CRL_get_REVOKED(crl);
  if (list) X509_CRL_sort(crl);
  zmCryptCRLIndexBuild(h, list);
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

xrc zmxCryptCRLFindRevoked(X509_CRL *crl, const ASN1_INTEGER *serial, char *date, uint32_t *reason,
                           XBlob *found) {
  ENSURE(crl && serial && date && reason, XRC_BAD_ARG);
  return find(nullptr, crl, key_of(serial), date, reason, found);
}

xrc zmxCryptCRLFindRevokedSerial(XHandle *h, const char *hex, char *date, uint32_t *reason,
                                 XBlob *found) {
  X509_CRL *crl;
  TRY(zmx_crl_of(h, &crl));
  ENSURE(hex && date && reason, XRC_BAD_ARG);
  uint8_t buf[kMaxSerialBytes];
  XSerialKey k = {nullptr, 0, V_ASN1_INTEGER};
  TRY(zmx_integer_bytes_from_hex(hex, buf, &k.p, &k.n));
  return find(h, crl, k, date, reason, found);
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
  return find(h, crl, key_of(serial), date, reason, found);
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
