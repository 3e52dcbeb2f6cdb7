// The final pass over a chain that X509_verify_cert built: signatures,
// validity periods and, with CRL checks, revocation; and the mapping of
// verification errors to result codes.
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <mutex>

#include "pki/store.h"

namespace {

// The validity mark: the issuer key under which a certificate's signature
// was found good, kept (with a reference) as certificate ex_data. It only
// saves that signature check for the same issuer key; the validity period is
// compared with each verification's own time. Reads and writes go through a
// lock striped by certificate, since ex_data is not safe to write while
// another thread reads it.
int g_mark_index = -1;
std::once_flag g_mark_once;
std::mutex g_mark_locks[64];

void drop_mark(void *, void *ptr, CRYPTO_EX_DATA *, int, long, void *) {
  EVP_PKEY_free(static_cast<EVP_PKEY *>(ptr));
}

int mark_index() {
  std::call_once(g_mark_once, [] {
    g_mark_index = X509_get_ex_new_index(0, nullptr, nullptr, nullptr, drop_mark);
  });
  return g_mark_index;
}

std::mutex &mark_lock(const X509 *x) {
  return g_mark_locks[(reinterpret_cast<uintptr_t>(x) >> 4) % 64];
}

bool marked(X509 *x, EVP_PKEY *issuerKey) {
  int idx = mark_index();
  if (idx < 0) return false;
  std::lock_guard<std::mutex> g(mark_lock(x));
  auto *k = static_cast<EVP_PKEY *>(X509_get_ex_data(x, idx));
  return k && (k == issuerKey || EVP_PKEY_eq(k, issuerKey) == 1);
}

void set_mark(X509 *x, EVP_PKEY *issuerKey) {
  int idx = mark_index();
  if (idx < 0 || !EVP_PKEY_up_ref(issuerKey)) return;
  std::lock_guard<std::mutex> g(mark_lock(x));
  auto *old = static_cast<EVP_PKEY *>(X509_get_ex_data(x, idx));
  if (X509_set_ex_data(x, idx, issuerKey)) {
    EVP_PKEY_free(old);
  } else {
    EVP_PKEY_free(issuerKey);
  }
}

struct pass {
  X509_STORE_CTX *ctx;
  X509_STORE_CTX_verify_cb cb;
  bool hasTime;
  time_t t;
  zm_when at;             // the verification time
  zm_when now;            // CRL dates are always held against now
  X509 *crlOf = nullptr;  // the issuer of the CRL found last, and that CRL
  X509_CRL *crl = nullptr;
  ~pass() { X509_CRL_free(crl); }

  // Reports err for x at depth; false when the callback ends the pass.
  bool report(X509 *x, int depth, int err) {
    X509_STORE_CTX_set_error(ctx, err);
    X509_STORE_CTX_set_error_depth(ctx, depth);
    X509_STORE_CTX_set_current_cert(ctx, x);
    return cb(0, ctx) != 0;
  }
};

// Signature (unless the mark says it was good under this key) and validity.
bool check_cert(pass &v, X509 *xs, X509 *xi, int n) {
  EVP_PKEY *key = X509_get0_pubkey(xi);
  if (!key) {
    if (!v.report(xi, n + 1, X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY)) return false;
  } else if (!marked(xs, key)) {
    if (X509_verify(xs, key) > 0)
      set_mark(xs, key);
    else if (!v.report(xs, n, X509_V_ERR_CERT_SIGNATURE_FAILURE))
      return false;
  }
  int c = zmCryptCmpTime(X509_get0_notBefore(xs), v.at);
  if (c == 0 && !v.report(xs, n, X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD)) return false;
  if (c > 0 && !v.report(xs, n, X509_V_ERR_CERT_NOT_YET_VALID)) return false;
  c = zmCryptCmpTime(X509_get0_notAfter(xs), v.at);
  if (c == 0 && !v.report(xs, n, X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD)) return false;
  if (c < 0 && !v.report(xs, n, X509_V_ERR_CERT_HAS_EXPIRED)) return false;
  return true;
}

// The issuer's CRL (kept by v): the top certificate and the one below it
// share theirs, looked up once.
X509_CRL *crl_of(pass &v, X509 *xi) {
  if (v.crl && v.crlOf == xi) return v.crl;
  X509_CRL *crl = nullptr;
  if (mod_get_crl(&crl, v.ctx, xi) != 1) return nullptr;
  X509_CRL_free(v.crl);
  v.crl = crl;
  v.crlOf = xi;
  return crl;
}

// The issuer's CRL: its dates against now, then the certificate's entry.
bool check_crl(pass &v, X509 *xs, X509 *xi, int n) {
  X509_CRL *crl = crl_of(v, xi);
  if (!crl) {
    ERR_clear_error();
    return n != 0 || v.report(xs, n, X509_V_ERR_UNABLE_TO_GET_CRL);
  }
  bool go = true;
  int c = zmCryptCmpTime(X509_CRL_get0_lastUpdate(crl), v.now);
  if (c == 0) go = v.report(xs, n, X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD);
  if (go && c > 0) go = v.report(xs, n, X509_V_ERR_CRL_NOT_YET_VALID);
  if (const ASN1_TIME *next = X509_CRL_get0_nextUpdate(crl); go && next) {
    c = zmCryptCmpTime(next, v.now);
    if (c == 0) go = v.report(xs, n, X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD);
    if (go && c < 0) go = v.report(xs, n, X509_V_ERR_CRL_HAS_EXPIRED);
  }
  ASN1_TIME *date = nullptr;
  int revoked = go ? mod_crl_check_revoked(crl, xs, &date) : 0;
  // Revoked after the verification time: not yet revoked then.
  if (revoked && v.hasTime && date && zmCryptCmpTime(date, v.at) > 0) revoked = 0;
  if (revoked) go = v.report(xs, n, revoked);
  ASN1_TIME_free(date);
  return go;
}

int run(X509_STORE_CTX *ctx, bool crls) {
  pass v{ctx, X509_STORE_CTX_get_verify_cb(ctx), false, 0, {}, zmCryptWhen(std::time(nullptr))};
  X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx);
  if (X509_VERIFY_PARAM_get_flags(param) & X509_V_FLAG_USE_CHECK_TIME) {
    v.hasTime = true;
    v.t = X509_VERIFY_PARAM_get_time(param);
  }
  v.at = v.hasTime ? zmCryptWhen(v.t) : v.now;
  STACK_OF(X509) *chain = X509_STORE_CTX_get0_chain(ctx);
  X509_STORE_CTX_check_issued_fn issued = X509_STORE_CTX_get_check_issued(ctx);
  int n = sk_X509_num(chain) - 1;
  if (n < 0) return 0;
  X509 *xi = sk_X509_value(chain, n);
  if (!issued(ctx, xi, xi)) {
    if (n == 0) {
      X509_STORE_CTX_set_error(ctx, X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE);
      X509_STORE_CTX_set_error_depth(ctx, 0);
      X509_STORE_CTX_set_current_cert(ctx, xi);
      return v.cb(0, ctx);
    }
    n--;  // the top is the first issuer
  }
  for (; n >= 0; n--) {
    X509 *xs = sk_X509_value(chain, n);
    if (!check_cert(v, xs, xi, n)) return 0;
    if (crls && !check_crl(v, xs, xi, n)) return 0;
    X509_STORE_CTX_set_current_cert(ctx, xs);
    if (!v.cb(1, ctx)) return 0;
    xi = xs;
  }
  return 1;
}

struct error_row {
  int error;
  xrc code;
};

const error_row kErrors[] = {
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, XRC_NO_ISSUER},
    {X509_V_ERR_UNABLE_TO_GET_CRL, XRC_NO_CRL},
    {X509_V_ERR_CERT_SIGNATURE_FAILURE, XRC_CERT_SIGNATURE},
    {X509_V_ERR_CERT_NOT_YET_VALID, XRC_CERT_NOT_YET_VALID},
    {X509_V_ERR_CERT_HAS_EXPIRED, XRC_CERT_EXPIRED},
    {X509_V_ERR_CRL_NOT_YET_VALID, XRC_CRL_NOT_YET_VALID},
    {X509_V_ERR_CRL_HAS_EXPIRED, XRC_CRL_EXPIRED},
    {X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD, XRC_CERT_NOT_YET_VALID},
    {X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD, XRC_CERT_EXPIRED},
    {X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD, XRC_CRL_NOT_YET_VALID},
    {X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD, XRC_CRL_EXPIRED},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, XRC_NO_ISSUER},
    {X509_V_ERR_CERT_REVOKED, XRC_REVOKED},
    {X509_V_ERR_CERT_UNTRUSTED, XRC_CERT_UNTRUSTED},
    {X509_V_ERR_CERT_REJECTED, XRC_CERT_UNTRUSTED},
    {X509_V_ERR_KEYUSAGE_NO_CERTSIGN, XRC_KEY_USAGE},
};

}  // namespace

int mod_internal_verify_crl(X509_STORE_CTX *ctx) { return run(ctx, true); }
int mod_internal_verify(X509_STORE_CTX *ctx) { return run(ctx, false); }

xrc zmCryptMapVerifyError(int error) {
  for (const error_row &r : kErrors)
    if (r.error == error) return r.code;
  // Revocations with a reason: 5020 + reason (7 is not a reason).
  int reason = error - kRevokedBase;
  if ((reason >= 0 && reason <= 6) || reason == 8) return xrc_of(XRC_REVOKED + reason);
  return XRC_GENERAL;
}
