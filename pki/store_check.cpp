// Chain verification against a store and the validity check of one
// certificate.
#include <openssl/err.h>

#include "pki/certs.h"
#include "pki/criteria.h"
#include "pki/store.h"
#include "pki/libctx.h"

xrc zmxCryptVerifyCertChain(XHandle *certificate, XHandle *store, uint32_t flags, int32_t time) {
  X509 *x;
  X509_STORE *s;
  TRY(zmx_cert_of(certificate, &x));
  TRY(zmx_store_of(store, &s));
  X509_STORE_CTX *ctx = X509_STORE_CTX_new_ex(zmx_work_libctx(), nullptr);
  ENSURE(ctx, XRC_NO_MEMORY);
  // Stands if the context cannot be initialised.
  xrc rc = XRC_NO_MEMORY;
  if (X509_STORE_CTX_init(ctx, s, x, nullptr) == 1) {
    // This verification's own choice; the shared store is not changed.
    X509_STORE_CTX_set_verify(ctx, (flags & XVERIFY_CRL) ? mod_internal_verify_crl
                                                         : mod_internal_verify);
    // Zero or a negative time leaves the context on the current time.
    if (time > 0) X509_STORE_CTX_set_time(ctx, 0, static_cast<time_t>(time));
    // The error is read from the context, so it must be mapped before the context is freed.
    rc = X509_verify_cert(ctx) > 0 ? XRC_OK : zmCryptMapVerifyError(X509_STORE_CTX_get_error(ctx));
  }
  X509_STORE_CTX_free(ctx);
  ERR_clear_error();
  return rc;
}

xrc zmCryptCertCheckValidity(X509 *certificate, int64_t t) {
  time_t when = static_cast<time_t>(t);
  // X509_cmp_time takes null as the current time, so a t of 0 cannot mean the start of 1970.
  time_t *at = t ? &when : nullptr;
  // A malformed time field passes.
  if (X509_cmp_time(X509_get0_notBefore(certificate), at) > 0) return XRC_CERT_NOT_YET_VALID;
  // A field equal to the moment compares as earlier: at exactly notBefore the certificate is
  // valid, at exactly notAfter it has expired.
  if (X509_cmp_time(X509_get0_notAfter(certificate), at) < 0) return XRC_CERT_EXPIRED;
  return XRC_OK;
}

xrc zmxCryptValidateCertificate(XHandle *certificate, const char *criteria, int32_t time) {
  X509 *x;
  TRY(zmx_cert_of(certificate, &x));
  if (criteria && mod_cert_match_criteria(x, criteria, 0) != 0) return XRC_CERT_UNTRUSTED;
  // A negative time skips the date check and 0 checks against now. The criteria come first, so a
  // mismatch is reported even for an expired certificate.
  xrc rc = time >= 0 ? zmCryptCertCheckValidity(x, time) : XRC_OK;
  ERR_clear_error();
  return rc;
}
