// CRLs built field by field in a handle: issuer, update times, extensions
// and revoked entries.
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "pki/certs.h"
#include "pki/crl.h"
#include "pki/names.h"
#include "pki/libctx.h"

namespace {

// A decoded CRL keeps its old encoding until told it changed. Appending an
// entry says so itself (and re-encoding here would cost the whole list).
void changed(X509_CRL *crl) {
  i2d_re_X509_CRL_tbs(crl, nullptr);
  ERR_clear_error();
}

xrc set_time(XHandle *h, const char *text, int (*set)(X509_CRL *, const ASN1_TIME *)) {
  X509_CRL *crl;
  TRY(zmx_crl_of(h, &crl));
  ENSURE(text, XRC_BAD_ARG);
  ASN1_TIME *t = ASN1_TIME_new();
  ENSURE(t, XRC_NO_MEMORY);
  xrc rc = zmxCryptSetTimeText(t, text);
  if (rc == XRC_OK) rc = set(crl, t) == 1 ? XRC_OK : XRC_GENERAL;
  ASN1_TIME_free(t);
  changed(crl);
  return rc;
}

// CRLReason value of a reason argument: -1 for none (0); false when the
// argument is neither a value nor a code of the table (7 is not used).
bool reason_value(int32_t reason, int *value) {
  *value = -1;
  if (reason == 0) return true;
  bool is_value = reason >= 1 && reason <= 8;
  bool is_code = reason >= XRC_REVOKED && reason <= XRC_REVOKED + 8;
  int v = is_code ? reason - XRC_REVOKED : reason;
  if ((!is_value && !is_code) || v == 7) return false;
  *value = v;
  return true;
}

xrc fill_entry(X509_REVOKED *r, const ASN1_INTEGER *serial, const char *date, int reason) {
  ASN1_TIME *t = ASN1_TIME_new();
  ENSURE(t, XRC_NO_MEMORY);
  xrc rc = zmxCryptSetTimeText(t, date);
  if (rc == XRC_OK && (X509_REVOKED_set_serialNumber(r, const_cast<ASN1_INTEGER *>(serial)) != 1 ||
                       X509_REVOKED_set_revocationDate(r, t) != 1))
    rc = XRC_GENERAL;
  ASN1_TIME_free(t);
  if (rc != XRC_OK || reason < 0) return rc;
  ASN1_ENUMERATED *e = ASN1_ENUMERATED_new();
  ENSURE(e, XRC_NO_MEMORY);
  if (ASN1_ENUMERATED_set(e, reason) != 1 ||
      X509_REVOKED_add1_ext_i2d(r, NID_crl_reason, e, 0, 0) != 1)
    rc = XRC_GENERAL;
  ASN1_ENUMERATED_free(e);
  return rc;
}

// Appends r (the CRL owns it then) and makes the CRL version 2 when the entry
// has a reason; on failure the CRL is as it was and r still the caller's.
xrc append(X509_CRL *crl, X509_REVOKED *r, bool has_reason) {
  bool version = has_reason && X509_CRL_get_version(crl) != 1;
  ENSURE(X509_CRL_add0_revoked(crl, r) == 1, XRC_NO_MEMORY);
  if (version && X509_CRL_set_version(crl, 1) != 1) {
    (void)sk_X509_REVOKED_pop(X509_CRL_get_REVOKED(crl));
    return XRC_NO_MEMORY;
  }
  return XRC_OK;
}

// fn on the CRL's extensions as a plain list; a version 2 CRL after.
template <class F>
xrc with_extensions(X509_CRL *crl, F fn) {
  xrc rc = zmx_with_extensions(crl, X509_CRL_get_ext_count, X509_CRL_delete_ext, X509_CRL_add_ext, fn);
  if (rc == XRC_OK && X509_CRL_set_version(crl, 1) != 1) rc = XRC_NO_MEMORY;
  changed(crl);
  return rc;
}

}  // namespace

xrc zmxCryptCRLCreate(XHandle **out) {
  ENSURE(out, XRC_BAD_ARG);
  zmCryptLibraryInit();
  X509_CRL *crl = X509_CRL_new_ex(zmx_object_libctx(), nullptr);
  ENSURE(crl, XRC_NO_MEMORY);
  xrc rc = zmCryptNewHandle(out, XH_CRL, crl, zmCryptGetCRLMethods(), nullptr);
  if (rc != XRC_OK) X509_CRL_free(crl);
  return rc;
}

xrc zmxCryptCRLSetIssuer(XHandle *h, const char *text) {
  X509_CRL *crl;
  TRY(zmx_crl_of(h, &crl));
  ENSURE(text, XRC_BAD_ARG);
  X509_NAME *name = mod_text_to_X509_NAME(text);
  ENSURE(name, XRC_BAD_ENCODING);
  int ok = X509_CRL_set_issuer_name(crl, name);
  X509_NAME_free(name);
  changed(crl);
  return ok == 1 ? XRC_OK : XRC_NO_MEMORY;
}

xrc zmxCryptCRLSetIssuerByCert(XHandle *h, XHandle *cert) {
  X509_CRL *crl;
  X509 *x;
  TRY(zmx_crl_of(h, &crl));
  TRY(zmx_cert_of(cert, &x));
  int ok = X509_CRL_set_issuer_name(crl, X509_get_subject_name(x));
  changed(crl);
  return ok == 1 ? XRC_OK : XRC_NO_MEMORY;
}

xrc zmxCryptCRLSetLastUpdate(XHandle *h, const char *time) {
  return set_time(h, time, X509_CRL_set1_lastUpdate);
}
xrc zmxCryptCRLSetNextUpdate(XHandle *h, const char *time) {
  return set_time(h, time, X509_CRL_set1_nextUpdate);
}

xrc zmxCryptCRLSetExtension(XHandle *h, const char *name, const void *value, uint32_t critical) {
  X509_CRL *crl;
  TRY(zmx_crl_of(h, &crl));
  zmCryptLibraryInit();
  return with_extensions(crl, [&](STACK_OF(X509_EXTENSION) * list) {
    return zmxCryptSetExtension(list, name, value, critical);
  });
}

xrc zmxCryptCRLAddRevoked(X509_CRL *crl, const ASN1_INTEGER *serial, const char *date,
                          int32_t reason) {
  ENSURE(crl && serial, XRC_BAD_ARG);
  int value = -1;
  ENSURE(reason_value(reason, &value), XRC_BAD_ARG);
  ENSURE(date, XRC_BAD_ARG);
  X509_REVOKED *r = X509_REVOKED_new();
  ENSURE(r, XRC_NO_MEMORY);
  xrc rc = fill_entry(r, serial, date, value);
  if (rc == XRC_OK) rc = append(crl, r, value >= 0);
  if (rc != XRC_OK) X509_REVOKED_free(r);
  ERR_clear_error();
  return rc;
}

xrc zmxCryptCRLAddRevokedSerial(XHandle *h, const char *hex, const char *date, int32_t reason) {
  X509_CRL *crl;
  TRY(zmx_crl_of(h, &crl));
  ENSURE(hex, XRC_BAD_ARG);
  ASN1_INTEGER *serial = ASN1_INTEGER_new();
  ENSURE(serial, XRC_NO_MEMORY);
  xrc rc = zmx_integer_from_hex(hex, serial);
  if (rc == XRC_OK) rc = zmxCryptCRLAddRevoked(crl, serial, date, reason);
  ASN1_INTEGER_free(serial);
  return rc;
}

xrc zmxCryptCRLAddRevokedCert(XHandle *h, XHandle *cert, const char *date, int32_t reason) {
  X509_CRL *crl;
  X509 *x;
  TRY(zmx_crl_of(h, &crl));
  TRY(zmx_cert_of(cert, &x));
  const ASN1_INTEGER *serial = X509_get0_serialNumber(x);
  ENSURE(serial, XRC_GENERAL);
  return zmxCryptCRLAddRevoked(crl, serial, date, reason);
}
