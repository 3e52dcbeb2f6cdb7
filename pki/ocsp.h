// OCSP client: the request for one certificate (with a nonce, optionally
// signed through a key handle), the exchange with the responder, and the
// checks of its answer, down to one result code.
#pragma once
#include <openssl/ocsp.h>

#include "pki/http.h"
#include "pki/xhandle.h"

constexpr size_t kOcspNonceSize = 16;

// Status of certificate from the responder at url; the store supplies its
// issuer. The signer key (type 6) signs the request, the signer certificate
// travels with the signature; the responder certificate, when given, is the
// only key that may sign the answer. 0 good, 5020-5028 revoked, else the
// failing step's code.
xrc zmxCryptOCSPVerifyCert(XHandle *signerCertificate, XHandle *signerKey, XHandle *certificate,
                           XHandle *store, XHandle *responderCertificate, const char *url);
// The same with the network limits given.
xrc zmCryptOCSPVerifyCertWithin(XHandle *signerCertificate, XHandle *signerKey,
                                XHandle *certificate, XHandle *store, XHandle *responderCertificate,
                                const char *url, const XNetLimits *limits);
// Everything as PEM or Base64 text; null or empty optional texts are absent.
xrc zmxCryptOCSPVerifyCertText(const char *signerCertificate, const char *signerKey,
                               const char *keyPassword, const char *certificate,
                               const char *caCertificates, const char *responderCertificate,
                               const char *url);

// Request. The certificate ID stays the request's; *id only lends it.
OCSP_REQUEST *zmx_OCSP_build_request(X509 *issuer, X509 *certificate, const EVP_MD *md,
                                     const uint8_t *nonce, size_t nonceLength, OCSP_CERTID **id);
// DER of the request, signed with key (SHA-1 with RSA) when one is given;
// a signer certificate given too travels in the signature and names the
// requestor. 5061, 5002.
xrc zmx_OCSP_request_der(OCSP_REQUEST *request, X509 *signer, XHandle *key, XBlob *der);
// 0 when issuerNameHash, issuerKeyHash and serialNumber are equal.
int zmx_OCSP_id_cmp(const OCSP_CERTID *a, const OCSP_CERTID *b);

// Answer.
xrc zmx_OCSP_status_code(int responseStatus);
xrc zmCryptOCSPResponseGetBasic(OCSP_RESPONSE *response, OCSP_BASICRESP **basic);
// The basic response, its signature checked with key (5410, 5411, 5061).
xrc zmCryptOCSPResponseVerify(OCSP_RESPONSE *response, XHandle *key, OCSP_BASICRESP **basic);
// key null: the end-entity certificate among those the answer carries.
xrc zmCryptOCSPBasicVerify(OCSP_BASICRESP *basic, XHandle *key);
// Responder ID against responder (5036, 5417), then the nonce echo (5418).
xrc zmx_OCSP_check_response(X509 *responder, OCSP_BASICRESP *basic, const uint8_t *nonce,
                            size_t nonceLength);
// certStatus of the single response for id (5415 when none).
xrc zmx_OCSP_single_status(OCSP_BASICRESP *basic, const OCSP_CERTID *id);

// What a query expects of the answer.
struct XOcspQuery {
  X509 *issuer;
  X509 *responder;  // null: the issuer or its delegate must sign
  const OCSP_CERTID *id;
  const uint8_t *nonce;
  size_t nonceLength;
};
// The verdict on an answer's DER: status, signer, responder ID, nonce and
// the single response.
xrc zmx_OCSP_judge(const XOcspQuery *query, const uint8_t *der, size_t length);

// One exchange: the request's DER posted to url, the answer's body back.
xrc zmCryptOCSPSend(const XBlob *request, const char *url, const XNetLimits *limits, XBlob *answer);
