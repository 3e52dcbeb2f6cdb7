// Store handles: stores from PEM text, certificates and CRLs added one at a
// time, and the issuer lookup.
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstring>

#include "pki/certs.h"
#include "pki/rd.h"
#include "pki/store.h"
#include "pki/textcodec.h"
#include "pki/libctx.h"

namespace {

// One PEM block of label at the front of r (after white space): its body.
// False when the text does not continue with such a block.
bool take_block(rd *r, const char *label, rd *body) {
  // Both lines fit with room to spare for the labels used here: CERTIFICATE gives 27 and 25
  // characters, X509 CRL gives 24 and 22.
  char begin[64], end[64];
  int nb = std::snprintf(begin, sizeof(begin), "-----BEGIN %s-----", label);
  int ne = std::snprintf(end, sizeof(end), "-----END %s-----", label);
  rd_trim_front(r);
  if (!rd_prefix(r, begin, static_cast<size_t>(nb))) return false;
  rd_skip(r, static_cast<size_t>(nb));
  rd_trim_front(r);
  // Goes from dash to dash until the END line of the same label starts at one. Any other dash is
  // stepped over, so it ends up in the body and is left to the PEM decoder to judge. Running out
  // of dashes means the block was never closed.
  for (size_t at = 0; at < r->n;) {
    rd rest = rd_of(r->p + at, r->n - at);
    size_t dash = rd_find(&rest, '-');
    if (dash == rest.n) return false;
    at += dash;
    rest = rd_of(r->p + at, r->n - at);
    if (rd_prefix(&rest, end, static_cast<size_t>(ne))) {
      rd_take(r, at, body);
      rd_skip(r, static_cast<size_t>(ne));
      return true;
    }
    at++;
  }
  return false;
}

// Calls add(der, n) for every block; bad for a malformed block or a refusal.
template <class Add>
xrc each_block(const char *text, const char *label, xrc bad, Add add) {
  rd r = rd_of(text, std::strlen(text));
  // The body runs before the test, so text without a block is refused; callers leave out empty
  // text beforehand. After each block only white space or another block of the same label may
  // follow.
  do {
    rd body;
    ENSURE(take_block(&r, label, &body), bad);
    XBlob der = {0, nullptr};
    xrc rc = zmxCryptPEMDecode(reinterpret_cast<const char *>(body.p),
                               static_cast<uint32_t>(body.n), &der, nullptr);
    // Running out of memory keeps its own code; other decoding failures become the caller's bad
    // code.
    if (rc == XRC_NO_MEMORY) return rc;
    ENSURE(rc == XRC_OK, bad);
    // The decoded bytes are freed before the result is looked at, so a refusal does not leak them.
    // The callback must not keep the pointer.
    rc = add(der.data, der.length);
    zmxCryptFreeBlob(&der);
    TRY(rc);
    rd_trim_front(&r);
  } while (!rd_empty(&r));
  return XRC_OK;
}

xrc add_cert_der(X509_STORE *store, const uint8_t *der, uint32_t n) {
  const unsigned char *p = der;
  X509 *x = zmx_d2i_cert(&p, static_cast<long>(n));
  if (!x) {
    ERR_clear_error();
    return XRC_BAD_CERT;
  }
  // The store's object takes its own reference, so ours is dropped whatever the result. A
  // duplicate returns 0 and counts as success, but it leaves an entry on the error queue, hence
  // the clearing.
  int r = mod_X509_STORE_add_cert(store, x);  // an identical one is kept once
  X509_free(x);
  ERR_clear_error();
  return r >= 0 ? XRC_OK : XRC_NO_MEMORY;
}

// Checks the CRL's signature with its issuer from the store, then stores it
// (replacing an equal one). The CRL stays the caller's.
xrc add_checked_crl(X509_STORE_CTX *ctx, X509_CRL *crl) {
  X509 *issuer = nullptr;
  if (mod_get_crl_issuer(&issuer, ctx, crl) != 1) {
    ERR_clear_error();
    return XRC_NO_CRL_ISSUER;
  }
  // The key is borrowed from the issuer, so the signature is checked before the issuer is freed.
  // After that the pointer is only tested for null.
  EVP_PKEY *key = X509_get0_pubkey(issuer);
  int ok = key ? X509_CRL_verify(crl, key) : -1;
  X509_free(issuer);
  ERR_clear_error();
  ENSURE(key, XRC_GENERAL);
  ENSURE(ok > 0, XRC_CRL_SIGNATURE);
  return mod_X509_STORE_add_crl(X509_STORE_CTX_get0_store(ctx), crl) ? XRC_OK : XRC_NO_MEMORY;
}

xrc add_crl_der(X509_STORE_CTX *ctx, const uint8_t *der, uint32_t n) {
  const unsigned char *p = der;
  X509_CRL *crl = X509_CRL_new_ex(zmx_object_libctx(), nullptr);
  // Decoding into an object made beforehand keeps the CRL in the library context chosen above. On
  // failure d2i frees that object and returns null, so nothing is left to free here.
  if (crl) crl = d2i_X509_CRL(&crl, &p, static_cast<long>(n));  // freed when refused
  if (!crl) {
    ERR_clear_error();
    return XRC_BAD_CRL;
  }
  xrc rc = add_checked_crl(ctx, crl);
  X509_CRL_free(crl);
  return rc;
}

// A verification context on store for lookups (no certificate).
X509_STORE_CTX *lookup_ctx(X509_STORE *store, X509 *x, int purpose) {
  X509_STORE_CTX *ctx = X509_STORE_CTX_new_ex(zmx_work_libctx(), nullptr);
  // A purpose of 0 means none is set. A context that fails halfway is freed below, where null is
  // accepted too.
  if (ctx && X509_STORE_CTX_init(ctx, store, x, nullptr) == 1 &&
      (purpose == 0 || X509_STORE_CTX_set_purpose(ctx, purpose) == 1))
    return ctx;
  X509_STORE_CTX_free(ctx);
  ERR_clear_error();
  return nullptr;
}

xrc fill_store(X509_STORE *store, const char *certs, const char *crls) {
  // Certificates go in first because each CRL is accepted only if its issuer is already in the
  // store. Null and empty text both mean there is nothing to add.
  if (certs && *certs)
    TRY(each_block(certs, "CERTIFICATE", XRC_BAD_CERT,
                   [&](const uint8_t *d, uint32_t n) { return add_cert_der(store, d, n); }));
  if (!crls || !*crls) return XRC_OK;
  X509_STORE_CTX *ctx = lookup_ctx(store, nullptr, 0);
  ENSURE(ctx, XRC_NO_MEMORY);
  xrc rc = each_block(crls, "X509 CRL", XRC_BAD_CRL,
                      [&](const uint8_t *d, uint32_t n) { return add_crl_der(ctx, d, n); });
  X509_STORE_CTX_free(ctx);
  return rc;
}

}  // namespace

xrc zmxCryptLoadStore(XHandle **out, const char *certificates, const char *crls) {
  ENSURE(out, XRC_BAD_ARG);
  zmCryptLibraryInit();
  *out = nullptr;
  X509_STORE *store = X509_STORE_new();
  ENSURE(store, XRC_NO_MEMORY);
  // The lock has to be in place before the first addition, since additions and lookups choose
  // their locking by whether the store has one.
  if (!zmCryptStoreAttachLock(store)) {
    X509_STORE_free(store);
    return XRC_NO_MEMORY;
  }
  // Contexts initialised on this store inherit both functions; a chain check then sets its own
  // verify function on its context.
  X509_STORE_set_verify(store, mod_internal_verify_crl);
  X509_STORE_set_get_issuer(store, mod_get1_issuer);
  xrc rc = fill_store(store, certificates, crls);
  if (rc == XRC_OK) rc = zmCryptNewHandle(out, XH_STORE, store, nullptr, nullptr);
  // The handle owns the store only once it has been created. On any earlier failure the store is
  // freed here, along with its lock and whatever was already added.
  if (rc != XRC_OK) X509_STORE_free(store);
  ERR_clear_error();
  return rc;
}

xrc zmxCryptAddCertToStore(XHandle *store, XHandle *certificate) {
  X509_STORE *s;
  X509 *x;
  TRY(zmx_store_of(store, &s));
  TRY(zmx_cert_of(certificate, &x));
  // On failure the handle keeps its certificate, so the caller can still use or free it.
  int r = mod_X509_STORE_add_cert(s, x);
  ERR_clear_error();
  ENSURE(r >= 0, XRC_NO_MEMORY);
  // The certificate now lives in the store (an equal one already there is
  // kept instead); the handle is emptied.
  X509_free(x);
  certificate->object = nullptr;
  return XRC_OK;
}

xrc zmxCryptAddCRLToStore(XHandle *store, XHandle *crl) {
  X509_STORE *s;
  TRY(zmx_store_of(store, &s));
  ENSURE(crl && crl->object, XRC_BAD_ARG);
  ENSURE(crl->type == XH_CRL, XRC_WRONG_TYPE);
  X509_STORE_CTX *ctx = lookup_ctx(s, nullptr, 0);
  ENSURE(ctx, XRC_NO_MEMORY);
  xrc rc = add_checked_crl(ctx, static_cast<X509_CRL *>(crl->object));
  X509_STORE_CTX_free(ctx);
  if (rc != XRC_OK) return rc;
  // The store holds its own reference by now, so this drops only the handle's. A refused CRL
  // returns earlier and leaves the handle as it was.
  X509_CRL_free(static_cast<X509_CRL *>(crl->object));
  crl->object = nullptr;
  return XRC_OK;
}

xrc zmxCryptStoreFindIssuer(XHandle *certificate, XHandle *store, XHandle **issuer) {
  X509 *x;
  X509_STORE *s;
  TRY(zmx_cert_of(certificate, &x));
  TRY(zmx_store_of(store, &s));
  ENSURE(issuer, XRC_BAD_ARG);
  X509_STORE_CTX *ctx = lookup_ctx(s, x, X509_PURPOSE_SMIME_SIGN);
  ENSURE(ctx, XRC_NO_MEMORY);
  X509 *found = nullptr;
  // The issuer comes with a reference of its own, so it outlives the context. That reference
  // passes to the new handle, or is released if no handle can be made.
  int r = X509_STORE_CTX_get1_issuer(&found, ctx, x);
  X509_STORE_CTX_free(ctx);
  ERR_clear_error();
  ENSURE(r > 0 && found, XRC_NO_ISSUER);
  xrc rc = zmCryptNewHandle(issuer, XH_CERT, found, zmCryptGetCertMethods(), nullptr);
  if (rc != XRC_OK) X509_free(found);
  return rc;
}

xrc zmCryptBuildCertChain(X509_STORE *store, X509 *certificate, uint32_t flags,
                          STACK_OF(X509) **chain, uint32_t *count) {
  ENSURE(chain, XRC_BAD_ARG);
  // Issuers that form a cycle without a self-issued certificate end here.
  constexpr int kMaxChain = 32;
  STACK_OF(X509) *list = sk_X509_new_null();
  ENSURE(list, XRC_NO_MEMORY);
  X509_STORE_CTX *ctx = lookup_ctx(store, certificate, X509_PURPOSE_SMIME_SIGN);
  // Until the push succeeds the list owns no reference, so this path frees the list alone and
  // leaves the certificate to the caller.
  if (!ctx || !sk_X509_push(list, certificate)) {
    sk_X509_free(list);
    X509_STORE_CTX_free(ctx);
    return XRC_NO_MEMORY;
  }
  // From here the list owns one reference per entry, so whoever receives it must release the
  // entries as well as the list.
  X509_up_ref(certificate);
  X509_STORE_CTX_check_issued_fn issued = X509_STORE_CTX_get_check_issued(ctx);
  bool complete = false;
  // Each round looks up the issuer of the last entry. For a leaf, an intermediate and a root, the
  // first round adds the intermediate, the second adds the root, which issued itself, and the loop
  // ends with three entries.
  while (!complete && sk_X509_num(list) < kMaxChain) {
    X509 *found = nullptr;
    if (X509_STORE_CTX_get1_issuer(&found, ctx, sk_X509_value(list, sk_X509_num(list) - 1)) <= 0 ||
        !found)
      break;
    if (!sk_X509_push(list, found)) {
      X509_free(found);
      break;
    }
    complete = issued(ctx, found, found) != 0;
  }
  X509_STORE_CTX_free(ctx);
  ERR_clear_error();
  // The result is still XRC_OK and neither *chain nor *count is written, so a caller must set
  // *chain to null beforehand to notice.
  if (!complete && (flags & XCHAIN_COMPLETE_ONLY)) {
    sk_X509_pop_free(list, X509_free);
    return XRC_OK;
  }
  *chain = list;
  if (count) *count = static_cast<uint32_t>(sk_X509_num(list));
  return XRC_OK;
}

X509 *zmCryptFindLeafCert(STACK_OF(X509) *certificates) {
  int n = sk_X509_num(certificates);
  if (n <= 0) return nullptr;
  if (n == 1) return sk_X509_value(certificates, 0);
  // The inner loop also compares a certificate with itself, so a self-issued root is passed over.
  // Given root, intermediate and leaf, the root issued itself, the intermediate issued the leaf,
  // and the leaf issued none and is returned. Null means every certificate issued some other or
  // itself.
  for (int i = 0; i < n; i++) {
    X509 *c = sk_X509_value(certificates, i);
    bool issuedSome = false;
    for (int k = 0; k < n && !issuedSome; k++)
      issuedSome = X509_check_issued(c, sk_X509_value(certificates, k)) == X509_V_OK;
    if (!issuedSome) return c;
  }
  return nullptr;
}
