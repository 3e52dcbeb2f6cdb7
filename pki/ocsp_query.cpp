// The status query: arguments, the issuer from the store, the request, one
// exchange with the responder and the verdict on its answer.
#include <openssl/err.h>
#include <openssl/rand.h>

#include <cstring>
#include <initializer_list>

#include "pki/certs.h"
#include "pki/digest.h"
#include "pki/ocsp.h"
#include "pki/store.h"

namespace {

constexpr uint32_t kHashMd5 = 1, kHashSha1 = 2;

// An optional certificate handle: null is absent; one without its object,
// or of another type, is refused.
xrc optional_cert(XHandle *h, X509 **x) {
  *x = nullptr;
  return h ? zmx_cert_of(h, x) : XRC_OK;
}

// No key is a legal choice and leaves the request unsigned; a handle that is given must hold a
// private key.
xrc optional_key(XHandle *h) {
  if (!h) return XRC_OK;
  ENSURE(h->object, XRC_BAD_ARG);
  ENSURE(h->type == XH_PRIVATE_KEY, XRC_WRONG_TYPE);
  return XRC_OK;
}

// Owns what one query creates, so each early return through TRY or ENSURE releases whatever exists
// by then. The members start out null because a failure may come before they are filled.
struct Query {
  XHandle *issuer = nullptr;
  OCSP_REQUEST *request = nullptr;
  XBlob der = {0, nullptr};
  XBlob answer = {0, nullptr};
  uint8_t nonce[kOcspNonceSize] = {};
  ~Query() {
    zmxCryptFreeBlob(&answer);
    zmxCryptFreeBlob(&der);
    OCSP_REQUEST_free(request);  // with its certificate ID
    zmxCryptFreeHandle(issuer);
    // Clearing the queue last also drops errors raised by the releases above; the caller learns
    // the outcome from the result code alone.
    ERR_clear_error();
  }
};

}  // namespace

xrc zmCryptOCSPSend(const XBlob *request, const char *url, const XNetLimits *limits,
                    XBlob *answer) {
  ENSURE(request && request->data && answer, XRC_BAD_ARG);
  XUrl u;
  TRY(zmx_url_split(url, &u));
  // The code is kept in rc instead of going through TRY, because the split URL must be freed on
  // failure too.
  xrc rc = zmCryptHttpExchange(&u, limits, "application/ocsp-request", request->data,
                               request->length, answer);
  zmx_url_free(&u);
  return rc;
}

xrc zmCryptOCSPVerifyCertWithin(XHandle *signerCertificate, XHandle *signerKey,
                                XHandle *certificate, XHandle *store, XHandle *responderCertificate,
                                const char *url, const XNetLimits *limits) {
  X509 *cert, *signer, *responder;
  TRY(zmx_cert_of(certificate, &cert));
  ENSURE(url && *url && limits, XRC_BAD_ARG);
  TRY(optional_cert(signerCertificate, &signer));
  TRY(optional_key(signerKey));
  TRY(optional_cert(responderCertificate, &responder));
  // This digest hashes the issuer's name and key in the certificate ID. MD5 is used only when
  // SHA-1 is unavailable; with neither, the query ends before any network traffic.
  const EVP_MD *md = zmx_hash_md(kHashSha1);
  if (!md) md = zmx_hash_md(kHashMd5);
  ENSURE(md, XRC_NOT_SUPPORTED);
  zmCryptLibraryInit();

  // Must outlive the verdict: the issuer, the certificate ID and the nonce handed to
  // zmx_OCSP_judge are all borrowed from q.
  Query q;
  TRY(zmxCryptStoreFindIssuer(certificate, store, &q.issuer));
  auto *issuer = static_cast<X509 *>(q.issuer->object);
  // A fresh nonce for each query; the same bytes go into the request and later into the comparison
  // with the answer's echo.
  ENSURE(RAND_bytes(q.nonce, sizeof(q.nonce)) == 1, XRC_GENERAL);
  OCSP_CERTID *id = nullptr;
  q.request = zmx_OCSP_build_request(issuer, cert, md, q.nonce, sizeof(q.nonce), &id);
  ENSURE(q.request, XRC_GENERAL);
  // Without signerKey the DER stays unsigned and a signer certificate given alone has no effect.
  TRY(zmx_OCSP_request_der(q.request, signer, signerKey, &q.der));
  TRY(zmCryptOCSPSend(&q.der, url, limits, &q.answer));
  XOcspQuery expect = {issuer, responder, id, q.nonce, sizeof(q.nonce)};
  return zmx_OCSP_judge(&expect, q.answer.data, q.answer.length);
}

xrc zmxCryptOCSPVerifyCert(XHandle *signerCertificate, XHandle *signerKey, XHandle *certificate,
                           XHandle *store, XHandle *responderCertificate, const char *url) {
  return zmCryptOCSPVerifyCertWithin(signerCertificate, signerKey, certificate, store,
                                     responderCertificate, url, &kNetLimits);
}

namespace {

// Absent texts leave their handle null, which the query reads as "not given". The destructor
// releases the handles already decoded when a later text fails.
struct Handles {
  XHandle *signer = nullptr, *key = nullptr, *cert = nullptr, *store = nullptr,
          *responder = nullptr;
  ~Handles() {
    for (XHandle *h : {signer, key, cert, store, responder}) zmxCryptFreeHandle(h);
  }
};

// A text decoded as type (PEM or bare Base64); null or empty stays absent.
xrc decode_text(const char *text, int32_t type, const char *password, XHandle **out) {
  // Success without touching *out, so the caller's handle must already be null.
  if (!text || !*text) return XRC_OK;
  size_t n = std::strlen(text);
  ENSURE(n < UINT32_MAX, XRC_BAD_ARG);
  return zmxCryptDecodeObject(out, type, reinterpret_cast<const uint8_t *>(text),
                              static_cast<uint32_t>(n), XFMT_TEXT_IN, const_cast<char *>(password));
}

}  // namespace

xrc zmxCryptOCSPVerifyCertText(const char *signerCertificate, const char *signerKey,
                               const char *keyPassword, const char *certificate,
                               const char *caCertificates, const char *responderCertificate,
                               const char *url) {
  // Needs its own test, since decode_text would accept a missing certificate as merely absent.
  ENSURE(certificate && *certificate, XRC_BAD_ARG);
  Handles h;
  TRY(decode_text(signerCertificate, XH_CERT, nullptr, &h.signer));
  TRY(decode_text(signerKey, XH_PRIVATE_KEY, keyPassword, &h.key));
  TRY(decode_text(certificate, XH_CERT, nullptr, &h.cert));
  TRY(zmxCryptLoadStore(&h.store, caCertificates, nullptr));
  TRY(decode_text(responderCertificate, XH_CERT, nullptr, &h.responder));
  // The result is computed before h is destroyed, so the handles stay valid throughout the
  // exchange.
  return zmxCryptOCSPVerifyCert(h.signer, h.key, h.cert, h.store, h.responder, url);
}
