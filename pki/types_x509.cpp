// Type tables of certificates (1), certificate requests (2) and CRLs (3).
#include <openssl/x509.h>

#include "pki/certs.h"
#include "pki/crl_index.h"
#include "pki/libctx.h"
#include "pki/tbs_sign.h"
#include "pki/typecodec.h"

namespace {

// Decodes into an object made in the thread's object context, so that the
// key decoder of its public key is built there. d2i frees the object when it
// refuses the input.
template <class T>
void *d2i_in_slot(T *(*make)(OSSL_LIB_CTX *, const char *),
                  T *(*d2i)(T **, const unsigned char **, long), const unsigned char **p, long n) {
  // d2i fills this object instead of allocating its own, which is how the result keeps the chosen
  // context. If make fails, the null result reaches the caller just like refused input.
  T *obj = make(zmx_object_libctx(), nullptr);
  return obj ? d2i(&obj, p, n) : nullptr;
}

}  // namespace

// The caller owns the returned certificate and frees it with X509_free. On success p has moved
// past the bytes consumed, so data may still follow. On failure OpenSSL's errors stay queued,
// whereas zmCryptCodecDecode clears them.
X509 *zmx_d2i_cert(const unsigned char **p, long n) {
  return static_cast<X509 *>(d2i_in_slot(X509_new_ex, d2i_X509, p, n));
}

namespace {

// Text input may carry either of two labels, but labelled output is written as "CERTIFICATE", so a
// certificate read under the other label does not keep it.
const XTypeCodec kCert = {
    XH_CERT,
    [](const void *o, unsigned char **p) { return i2d_X509(static_cast<const X509 *>(o), p); },
    [](const unsigned char **p, long n) { return d2i_in_slot(X509_new_ex, d2i_X509, p, n); },
    [](void *o) { X509_free(static_cast<X509 *>(o)); },
    "CERTIFICATE",
    nullptr,
    XLABEL_SELECTOR,
    "CERTIFICATE;X509 CERTIFICATE",
    XRC_BAD_CERT,
    false,
    zmCryptGetCertMethods,
    nullptr};

// The one codec here with a second label: selector 2 writes "NEW CERTIFICATE REQUEST", another
// non-zero selector the plain form, and zero or a null extra bare Base64. Both labels are accepted
// on input.
const XTypeCodec kRequest = {
    XH_REQUEST,
    [](const void *o, unsigned char **p) {
      return i2d_X509_REQ(static_cast<const X509_REQ *>(o), p);
    },
    [](const unsigned char **p, long n) {
      return d2i_in_slot(X509_REQ_new_ex, d2i_X509_REQ, p, n);
    },
    [](void *o) { X509_REQ_free(static_cast<X509_REQ *>(o)); },
    "CERTIFICATE REQUEST",
    "NEW CERTIFICATE REQUEST",
    XLABEL_SELECTOR,
    "CERTIFICATE REQUEST;NEW CERTIFICATE REQUEST",
    XRC_BAD_REQUEST,
    false,
    zmCryptGetCertRequestMethods,
    nullptr};

const XTypeCodec kCRL = {
    XH_CRL,
    [](const void *o, unsigned char **p) {
      return i2d_X509_CRL(static_cast<const X509_CRL *>(o), p);
    },
    [](const unsigned char **p, long n) {
      return d2i_in_slot(X509_CRL_new_ex, d2i_X509_CRL, p, n);
    },
    [](void *o) { X509_CRL_free(static_cast<X509_CRL *>(o)); },
    "X509 CRL",
    nullptr,
    XLABEL_SELECTOR,
    "X509 CRL",
    XRC_BAD_CRL,
    false,
    zmCryptGetCRLMethods,
    nullptr};

KV_CODEC_SLOTS(cert, kCert)
KV_CODEC_SLOTS(req, kRequest)
KV_CODEC_SLOTS(crl, kCRL)

// A CRL handle may carry the search index of its sorted entries.
void crl_free_indexed(XHandle *h) {
  // The index hangs on the handle, so it must go while h still exists; crl_free then releases the
  // CRL and the handle.
  zmCryptCRLIndexFree(h);
  crl_free(h);
}

// Unlike the key and PKCS tables, these three also fill the sign and verify slots, because the
// objects carry a signature of their own.
const XTypeMethods kCertMethods = {cert_encode, cert_decode, zmCryptCertSign, zmCryptCertVerify,
                                   cert_free};
const XTypeMethods kRequestMethods = {req_encode, req_decode, zmCryptCertRequestSign,
                                      zmCryptCertRequestVerify, req_free};
const XTypeMethods kCRLMethods = {crl_encode, crl_decode, zmCryptCRLSign, zmCryptCRLVerify,
                                  crl_free_indexed};

}  // namespace

const XTypeMethods *zmCryptGetCertMethods() { return &kCertMethods; }
const XTypeMethods *zmCryptGetCertRequestMethods() { return &kRequestMethods; }
const XTypeMethods *zmCryptGetCRLMethods() { return &kCRLMethods; }
