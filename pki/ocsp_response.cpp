// Checks of an OCSP answer: its status, who signed it and whether that
// signer may speak for the issuer, the responder ID, the nonce echo and the
// single response for our certificate.
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <climits>
#include <cstring>

#include "pki/certs.h"
#include "pki/digest.h"
#include "pki/item_sign.h"
#include "pki/keys.h"
#include "pki/ocsp.h"
#include "pki/store.h"

namespace {

constexpr uint32_t kHashSha1 = 2;

// Gives the library's typed encoder the untyped signature that zmx_ASN1_item_verify takes for its
// callback, so that no function pointer has to be cast.
int i2d_respdata(const void *tbs, unsigned char **out) {
  return i2d_OCSP_RESPDATA(static_cast<const OCSP_RESPDATA *>(tbs), out);
}

// A type-7 handle of the certificate's key.
xrc key_handle(X509 *x, XHandle **out) {
  EVP_PKEY *k = X509_get_pubkey(x);
  return zmx_public_key_handle(k, out);
}

// 1 when the signature over the response data verifies with key. RSA keys go
// through the handle's verify operation; other kinds through the library.
int verify_basic(OCSP_BASICRESP *basic, XHandle *key) {
  const X509_ALGOR *alg = OCSP_resp_get0_tbs_sigalg(basic);
  const ASN1_OCTET_STRING *sig = OCSP_resp_get0_signature(basic);
  const OCSP_RESPDATA *data = OCSP_resp_get0_respdata(basic);
  EVP_PKEY *pkey = zmx_key_pkey(key);
  // The library answers 1, 0 or -1, and this branch folds everything but 1 into -1. An RSA-PSS key
  // has a base id of its own, so it goes this way too. A null pkey falls through to the handle's
  // operation.
  if (pkey && EVP_PKEY_get_base_id(pkey) != EVP_PKEY_RSA)
    return ASN1_item_verify(ASN1_ITEM_rptr(OCSP_RESPDATA), const_cast<X509_ALGOR *>(alg),
                            const_cast<ASN1_OCTET_STRING *>(sig), const_cast<OCSP_RESPDATA *>(data),
                            pkey) == 1
               ? 1
               : -1;
  return zmx_ASN1_item_verify(i2d_respdata, alg, sig, data, key);
}

// A delegate speaks for the issuer when the issuer issued it and its
// signature verifies under the issuer's key, it carries OCSP signing, and it
// is valid now.
bool authorized_delegate(X509 *issuer, X509 *signer) {
  EVP_PKEY *issuerKey = X509_get0_pubkey(issuer);
  // X509_check_issued compares names and key identifiers but not the signature, so X509_verify has
  // to follow it. The EXFLAG_XKUSAGE test is needed as well: for a certificate without that
  // extension X509_get_extended_key_usage returns all bits set, and the OCSP bit alone would then
  // pass.
  bool ok = X509_check_issued(issuer, signer) == X509_V_OK && issuerKey &&
            X509_verify(signer, issuerKey) == 1 &&
            (X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) &&
            (X509_get_extended_key_usage(signer) & XKU_OCSP_SIGN) &&
            zmCryptCertCheckValidity(signer, 0) == XRC_OK;
  ERR_clear_error();
  return ok;
}

// Without a responder certificate: the issuer itself when the answer carries
// no certificates, else the end-entity one among them, which must be the
// issuer or its authorized delegate.
xrc issuer_signer(OCSP_BASICRESP *basic, X509 *issuer, X509 **signer) {
  STACK_OF(X509) *certs = const_cast<STACK_OF(X509) *>(OCSP_resp_get0_certs(basic));
  // sk_X509_num gives -1 for a null stack, so an answer without a certificate field and one with
  // an empty list both fall back to the issuer.
  X509 *s = sk_X509_num(certs) > 0 ? zmCryptFindLeafCert(certs) : issuer;
  ENSURE(s, XRC_OCSP_SIGNER);
  // The signer may come out of the answer itself, so it counts only when it is identical to the
  // issuer or is vouched for by the issuer's key.
  ENSURE(X509_cmp(s, issuer) == 0 || authorized_delegate(issuer, s), XRC_OCSP_SIGNER);
  *signer = s;
  return XRC_OK;
}

// The length test comes first, so memcmp never reads past the shorter buffer; two empty values are
// equal without their pointers being used.
bool octets_equal(const uint8_t *a, size_t an, const uint8_t *b, size_t bn) {
  return an == bn && (an == 0 || std::memcmp(a, b, an) == 0);
}

// A responder ID is either a key hash or a name. The key form is the SHA-1 of the public key bits
// alone, which is what X509_pubkey_digest hashes; the name form is compared with the certificate's
// subject. Each form fails with its own code.
xrc responder_id_matches(X509 *responder, OCSP_BASICRESP *basic) {
  const ASN1_OCTET_STRING *byKey = nullptr;
  const X509_NAME *byName = nullptr;
  ENSURE(OCSP_resp_get0_id(basic, &byKey, &byName) == 1, XRC_GENERAL);
  if (byKey) {
    const EVP_MD *sha1 = zmx_hash_md(kHashSha1);
    ENSURE(sha1, XRC_NOT_SUPPORTED);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    ENSURE(X509_pubkey_digest(responder, sha1, md, &n) == 1, XRC_GENERAL);
    ENSURE(octets_equal(md, n, ASN1_STRING_get0_data(byKey),
                        static_cast<size_t>(ASN1_STRING_length(byKey))),
           XRC_VERIFY_FAILED);
    return XRC_OK;
  }
  ENSURE(byName, XRC_GENERAL);
  ENSURE(X509_NAME_cmp(X509_get_subject_name(responder), byName) == 0, XRC_OCSP_RESPONDER_NAME);
  return XRC_OK;
}

xrc nonce_echoed(OCSP_BASICRESP *basic, const uint8_t *nonce, size_t n) {
  // The request's extnValue: the OCTET STRING around the nonce bytes.
  ENSURE(n < 128, XRC_BAD_ARG);
  // Below 128 a DER length fits in one byte, which is why longer nonces are refused above. A nonce
  // of 16 bytes gives 04 10 and then the nonce, 18 bytes to compare; the longest, 127, needs 129
  // of the 130.
  uint8_t want[130] = {V_ASN1_OCTET_STRING, static_cast<uint8_t>(n)};
  std::memcpy(want + 2, nonce, n);
  // The -1 starts the search at the first extension. An answer without a nonce fails with the same
  // code as one with a different nonce.
  int at = OCSP_BASICRESP_get_ext_by_NID(basic, NID_id_pkix_OCSP_Nonce, -1);
  ENSURE(at >= 0, XRC_OCSP_NONCE);
  const ASN1_OCTET_STRING *got = X509_EXTENSION_get_data(OCSP_BASICRESP_get_ext(basic, at));
  ENSURE(got && octets_equal(want, n + 2, ASN1_STRING_get0_data(got),
                             static_cast<size_t>(ASN1_STRING_length(got))),
         XRC_OCSP_NONCE);
  return XRC_OK;
}

// Reasons with a code of their own are offsets from XRC_REVOKED: key compromise, 1, gives
// XRC_REVOKED + 1. The range covers 1 to 6, and 8 is tested apart because 7 is not an assigned
// reason.
xrc revocation_code(int reason) {
  if (reason >= OCSP_REVOKED_STATUS_KEYCOMPROMISE && reason <= OCSP_REVOKED_STATUS_CERTIFICATEHOLD)
    return xrc_of(XRC_REVOKED + reason);
  if (reason == OCSP_REVOKED_STATUS_REMOVEFROMCRL) return xrc_of(XRC_REVOKED + reason);
  return XRC_REVOKED;  // absent, unspecified, or a reason without its own code
}

}  // namespace

// Only a successful status lets zmx_OCSP_judge go on to the signed part; the others end the check
// with a code of their own, and numbers not listed share the default.
xrc zmx_OCSP_status_code(int responseStatus) {
  switch (responseStatus) {
    case OCSP_RESPONSE_STATUS_SUCCESSFUL:
      return XRC_OK;
    case OCSP_RESPONSE_STATUS_MALFORMEDREQUEST:
      return XRC_OCSP_MALFORMED_REQUEST;
    case OCSP_RESPONSE_STATUS_INTERNALERROR:
      return XRC_OCSP_INTERNAL_ERROR;
    case OCSP_RESPONSE_STATUS_TRYLATER:
      return XRC_OCSP_TRY_LATER;
    case OCSP_RESPONSE_STATUS_SIGREQUIRED:
      return XRC_OCSP_SIG_REQUIRED;
    case OCSP_RESPONSE_STATUS_UNAUTHORIZED:
      return XRC_OCSP_UNAUTHORIZED;
    default:
      return XRC_OCSP_STATUS_OTHER;
  }
}

xrc zmCryptOCSPResponseGetBasic(OCSP_RESPONSE *response, OCSP_BASICRESP **basic) {
  ENSURE(response && basic, XRC_BAD_ARG);
  // The queue is emptied first so that the error read below can only come from this call. It must
  // also be read before the second clear.
  ERR_clear_error();
  *basic = OCSP_response_get1_basic(response);
  if (*basic) return XRC_OK;
  unsigned long e = ERR_peek_last_error();
  ERR_clear_error();
  if (ERR_GET_LIB(e) == ERR_LIB_OCSP && ERR_GET_REASON(e) == OCSP_R_NO_RESPONSE_DATA)
    return XRC_OCSP_NO_BYTES;
  if (ERR_GET_LIB(e) == ERR_LIB_OCSP && ERR_GET_REASON(e) == OCSP_R_NOT_BASIC_RESPONSE)
    return XRC_OCSP_NOT_BASIC;
  return XRC_OCSP_UNREADABLE;
}

// Checks the signature only. Without a usable key it takes the end-entity certificate from the
// answer; whether that signer may speak for an issuer is decided by issuer_signer, not here.
xrc zmCryptOCSPBasicVerify(OCSP_BASICRESP *basic, XHandle *key) {
  ENSURE(basic, XRC_BAD_ARG);
  const ASN1_OCTET_STRING *sig = OCSP_resp_get0_signature(basic);
  ENSURE(sig && ASN1_STRING_length(sig) > 0, XRC_OCSP_NO_SIGNATURE);
  XHandle *temp = nullptr;
  if (!key || !key->object) {
    STACK_OF(X509) *certs = const_cast<STACK_OF(X509) *>(OCSP_resp_get0_certs(basic));
    X509 *leaf = sk_X509_num(certs) > 0 ? zmCryptFindLeafCert(certs) : nullptr;
    ENSURE(leaf, XRC_OCSP_SIGNER);
    TRY(key_handle(leaf, &temp));
    key = temp;
  }
  int ok = verify_basic(basic, key);
  // temp stays null when the caller's key was used, so the caller's handle is never freed here.
  zmxCryptFreeHandle(temp);
  ERR_clear_error();
  return ok == 1 ? XRC_OK : XRC_SIGN_FAILED;
}

xrc zmCryptOCSPResponseVerify(OCSP_RESPONSE *response, XHandle *key, OCSP_BASICRESP **basic) {
  OCSP_BASICRESP *b = nullptr;
  TRY(zmCryptOCSPResponseGetBasic(response, &b));
  xrc rc = zmCryptOCSPBasicVerify(b, key);
  // The parsed answer passes to the caller only on success and when asked for. In the other cases
  // it is freed here and the caller's pointer is left as it was.
  if (rc == XRC_OK && basic)
    *basic = b;
  else
    OCSP_BASICRESP_free(b);
  return rc;
}

xrc zmx_OCSP_check_response(X509 *responder, OCSP_BASICRESP *basic, const uint8_t *nonce,
                            size_t nonceLength) {
  ENSURE(basic, XRC_BAD_ARG);
  // Both checks are optional: a null responder skips the ID and a null nonce skips the echo.
  if (responder) TRY(responder_id_matches(responder, basic));
  if (!nonce) return XRC_OK;
  return nonce_echoed(basic, nonce, nonceLength);
}

xrc zmx_OCSP_single_status(OCSP_BASICRESP *basic, const OCSP_CERTID *id) {
  ENSURE(basic && id, XRC_BAD_ARG);
  int n = OCSP_resp_count(basic);
  for (int i = 0; i < n; i++) {
    OCSP_SINGLERESP *single = OCSP_resp_get0(basic, i);
    // The first entry with a matching ID decides, and later entries for the same certificate are
    // not read.
    if (zmx_OCSP_id_cmp(OCSP_SINGLERESP_get0_id(single), id) != 0) continue;
    // NOSTATUS is -1, so a revocation without a reason ends as plain XRC_REVOKED.
    int reason = OCSP_REVOKED_STATUS_NOSTATUS;
    int status = OCSP_single_get0_status(single, &reason, nullptr, nullptr, nullptr);
    if (status == V_OCSP_CERTSTATUS_GOOD) return XRC_OK;
    if (status == V_OCSP_CERTSTATUS_REVOKED) return revocation_code(reason);
    return XRC_OCSP_STATUS_UNKNOWN;
  }
  return XRC_OCSP_NO_SINGLE;
}

xrc zmx_OCSP_judge(const XOcspQuery *q, const uint8_t *der, size_t length) {
  // d2i_OCSP_RESPONSE takes a long, hence the upper bound on length.
  ENSURE(q && q->issuer && q->id && (der || !length) && length <= LONG_MAX, XRC_BAD_ARG);
  // The decoder moves p past what it read, so der has to stay put for the test for trailing bytes.
  const unsigned char *p = der;
  OCSP_RESPONSE *response = d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(length));
  ERR_clear_error();
  ENSURE(response, XRC_OCSP_UNREADABLE);
  xrc rc = p == der + length ? zmx_OCSP_status_code(OCSP_response_status(response))
                             : XRC_OCSP_UNREADABLE;  // bytes after the answer
  OCSP_BASICRESP *basic = nullptr;
  X509 *signer = q->responder;
  if (rc == XRC_OK && q->responder) {
    XHandle *key = nullptr;
    rc = key_handle(q->responder, &key);
    if (rc == XRC_OK) rc = zmCryptOCSPResponseVerify(response, key, &basic);
    zmxCryptFreeHandle(key);
  } else if (rc == XRC_OK) {
    // The signer must be settled before its key is used, and it may be a certificate held by
    // basic, so basic is freed only after the last check.
    rc = zmCryptOCSPResponseGetBasic(response, &basic);
    if (rc == XRC_OK) rc = issuer_signer(basic, q->issuer, &signer);
    XHandle *key = nullptr;
    if (rc == XRC_OK) rc = key_handle(signer, &key);
    if (rc == XRC_OK) rc = zmCryptOCSPBasicVerify(basic, key);
    zmxCryptFreeHandle(key);
  }
  // The certificate's status is read last, once signature, responder ID and nonce have passed, so
  // a good or revoked result comes only from an answer that was accepted.
  if (rc == XRC_OK) rc = zmx_OCSP_check_response(signer, basic, q->nonce, q->nonceLength);
  if (rc == XRC_OK) rc = zmx_OCSP_single_status(basic, q->id);
  OCSP_BASICRESP_free(basic);
  OCSP_RESPONSE_free(response);
  ERR_clear_error();
  return rc;
}
