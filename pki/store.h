// Certificate stores: trusted certificates and CRLs, issuer and CRL lookups,
// the signer's chain, chain and validity checks, and the mapping of
// verification errors to result codes.
#pragma once
#include <openssl/x509_vfy.h>

#include <ctime>

#include "pki/xhandle.h"

// Flags of the chain check and of the signer's chain.
enum : uint32_t { XVERIFY_CRL = 0x2, XCHAIN_COMPLETE_ONLY = 0x200 };

// Internal revocation codes of the verify functions: 4000 + CRL reason.
constexpr int kRevokedBase = 4000;

// Handles.
xrc zmxCryptLoadStore(XHandle **out, const char *certificates, const char *crls);
xrc zmxCryptAddCertToStore(XHandle *store, XHandle *certificate);
xrc zmxCryptAddCRLToStore(XHandle *store, XHandle *crl);

// Lookups.
xrc zmxCryptStoreFindIssuer(XHandle *certificate, XHandle *store, XHandle **issuer);
// The signer's chain, the certificate first. Without XCHAIN_COMPLETE_ONLY a
// partial chain is delivered; with it *chain stays untouched unless the chain
// reaches a self-issued certificate. 0 either way.
xrc zmCryptBuildCertChain(X509_STORE *store, X509 *certificate, uint32_t flags,
                          STACK_OF(X509) **chain, uint32_t *count);
// The end-entity certificate of a list (no reference taken), or null.
X509 *zmCryptFindLeafCert(STACK_OF(X509) *certificates);

// Checks.
xrc zmxCryptVerifyCertChain(XHandle *certificate, XHandle *store, uint32_t flags, int32_t time);
xrc zmxCryptValidateCertificate(XHandle *certificate, const char *criteria, int32_t time);
// 0, 5012 (not yet valid) or 5011 (expired) at time t (0: now).
xrc zmCryptCertCheckValidity(X509 *certificate, int64_t t);

// Times of the chain check: a moment as YYYYMMDDHHMMSS (UTC), made once per
// verification, and X509_cmp_time's answer against it: -1 when field is at
// or before the moment, 1 after it, 0 for a malformed field or a moment
// outside years 0 to 9999. X509_cmp_time formats and parses its time_t anew
// on every call, and gmtime takes the C library's time-zone lock.
struct zm_when {
  char text[14];
  bool ok;
};
zm_when zmCryptWhen(time_t t);
int zmCryptCmpTime(const ASN1_TIME *field, const zm_when &at);
// The verification time of ctx (its own, else now) and whether times count.
zm_when zmCryptWhenOf(X509_STORE_CTX *ctx, bool *checked);

// A verification context's error as a result code.
xrc zmCryptMapVerifyError(int error);

// Verify functions: the final pass over a built chain, with and without CRLs.
int mod_internal_verify_crl(X509_STORE_CTX *ctx);
int mod_internal_verify(X509_STORE_CTX *ctx);

// CRL routines of the verify functions and the store.
int mod_crl_check_revoked(X509_CRL *crl, X509 *certificate, ASN1_TIME **revoked);
int mod_get_crl_issuer(X509 **issuer, X509_STORE_CTX *ctx, X509_CRL *crl);
int mod_get_crl(X509_CRL **crl, X509_STORE_CTX *ctx, X509 *issuer);
int mod_check_crl_akid(X509_CRL *crl, X509 *candidate);
int mod_X509_CRL_cmp(X509_CRL *a, X509_CRL *b);
// A store's own reader-writer lock, freed with the store: its lookups then
// hold it shared instead of taking X509_STORE_lock. Before the store is used.
bool zmCryptStoreAttachLock(X509_STORE *store);
// Additions keep the store's objects sorted; add_cert: 1 added, 0 an equal
// one is there, -1 failed.
int mod_X509_STORE_add_cert(X509_STORE *store, X509 *certificate);
int mod_X509_STORE_add_crl(X509_STORE *store, X509_CRL *crl);
// The issuer lookup of verifications on our stores (which have no lookup
// methods): X509_STORE_CTX_get1_issuer's choice, with the times above.
int mod_get1_issuer(X509 **issuer, X509_STORE_CTX *ctx, X509 *x);

// The store of a type-8 handle: 5005 without one, 5006 for another type.
inline xrc zmx_store_of(XHandle *h, X509_STORE **s) {
  ENSURE(h && h->object, XRC_BAD_ARG);
  ENSURE(h->type == XH_STORE, XRC_WRONG_TYPE);
  *s = static_cast<X509_STORE *>(h->object);
  return XRC_OK;
}
