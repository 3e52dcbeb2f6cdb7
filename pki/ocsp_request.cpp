// The OCSP request: one certificate ID, the nonce, the optional signature
// made through the key handle's sign operation (token keys included).
#include <openssl/asn1t.h>
#include <openssl/err.h>

#include "pki/item_sign.h"
#include "pki/ocsp.h"

namespace {

// OCSPRequest with its optional signature spelled out: OpenSSL keeps both
// opaque, and its own signer wants a certificate, where a key suffices here.
struct KV_OCSP_SIGNATURE {
  X509_ALGOR *algorithm;
  ASN1_BIT_STRING *signature;
  STACK_OF(X509) * certs;
};
struct KV_OCSP_REQUEST {
  OCSP_REQINFO *tbs;
  KV_OCSP_SIGNATURE *signature;
};

}  // namespace

// clang-format off
namespace {
ASN1_SEQUENCE(KV_OCSP_SIGNATURE) = {
    ASN1_SIMPLE(KV_OCSP_SIGNATURE, algorithm, X509_ALGOR),
    ASN1_SIMPLE(KV_OCSP_SIGNATURE, signature, ASN1_BIT_STRING),
    ASN1_EXP_SEQUENCE_OF_OPT(KV_OCSP_SIGNATURE, certs, X509, 0),
} ASN1_SEQUENCE_END(KV_OCSP_SIGNATURE)

ASN1_SEQUENCE(KV_OCSP_REQUEST) = {
    ASN1_SIMPLE(KV_OCSP_REQUEST, tbs, OCSP_REQINFO),
    ASN1_EXP_OPT(KV_OCSP_REQUEST, signature, KV_OCSP_SIGNATURE, 0),
} ASN1_SEQUENCE_END(KV_OCSP_REQUEST)
}  // namespace
// clang-format on

namespace {

int i2d_reqinfo(const void *tbs, unsigned char **out) {
  return i2d_OCSP_REQINFO(static_cast<const OCSP_REQINFO *>(tbs), out);
}

constexpr int kHashSha1 = 2;

// DER of an ASN.1 value into a blob from our allocator.
xrc der_of(const ASN1_VALUE *v, const ASN1_ITEM *it, XBlob *out) {
  unsigned char *der = nullptr;
  int n = ASN1_item_i2d(v, &der, it);
  if (n <= 0) return XRC_NO_MEMORY;
  xrc rc = xblob_put(out, der, static_cast<size_t>(n));
  OPENSSL_free(der);
  return rc;
}

// The signature over tbs, with signer in its certificate list.
xrc sign_into(KV_OCSP_REQUEST *req, X509 *signer, XHandle *key) {
  auto *sig =
      reinterpret_cast<KV_OCSP_SIGNATURE *>(ASN1_item_new(ASN1_ITEM_rptr(KV_OCSP_SIGNATURE)));
  ENSURE(sig, XRC_NO_MEMORY);
  req->signature = sig;  // freed with the request
  if (signer) {
    sig->certs = sk_X509_new_null();
    ENSURE(sig->certs && sk_X509_push(sig->certs, signer) > 0, XRC_NO_MEMORY);
    X509_up_ref(signer);
  }
  int n = zmx_ASN1_item_sign(i2d_reqinfo, sig->algorithm, nullptr, sig->signature, req->tbs, key,
                             kHashSha1);
  return n > 0 ? XRC_OK : XRC_SIGN_FAILED;
}

}  // namespace

OCSP_REQUEST *zmx_OCSP_build_request(X509 *issuer, X509 *certificate, const EVP_MD *md,
                                     const uint8_t *nonce, size_t nonceLength, OCSP_CERTID **id) {
  if (!issuer || !certificate || !md || !id || nonceLength > INT32_MAX) return nullptr;
  OCSP_REQUEST *req = OCSP_REQUEST_new();
  if (!req) return nullptr;
  bool ok = !nonce || OCSP_request_add1_nonce(req, const_cast<uint8_t *>(nonce),
                                              static_cast<int>(nonceLength)) == 1;
  OCSP_CERTID *cid =
      ok ? OCSP_cert_id_new(md, X509_get_subject_name(issuer), X509_get0_pubkey_bitstr(issuer),
                            X509_get0_serialNumber(certificate))
         : nullptr;
  if (cid && !OCSP_request_add0_id(req, cid)) {
    OCSP_CERTID_free(cid);
    cid = nullptr;
  }
  if (!cid) {
    OCSP_REQUEST_free(req);
    return nullptr;
  }
  *id = cid;
  return req;
}

xrc zmx_OCSP_request_der(OCSP_REQUEST *request, X509 *signer, XHandle *key, XBlob *der) {
  ENSURE(request && der, XRC_BAD_ARG);
  *der = XBlob{0, nullptr};
  // A signed request names its signer when the certificate is known.
  if (key && signer && OCSP_request_set1_name(request, X509_get_subject_name(signer)) != 1) {
    ERR_clear_error();
    return XRC_NO_MEMORY;
  }
  XBlob plain = {0, nullptr};
  xrc rc = der_of(reinterpret_cast<ASN1_VALUE *>(request), ASN1_ITEM_rptr(OCSP_REQUEST), &plain);
  if (rc != XRC_OK || !key) {
    if (rc == XRC_OK) *der = plain;
    ERR_clear_error();
    return rc;
  }
  // Read back as our own type, signed, and encoded again.
  const unsigned char *p = plain.data;
  auto *req = reinterpret_cast<KV_OCSP_REQUEST *>(
      ASN1_item_d2i(nullptr, &p, static_cast<long>(plain.length), ASN1_ITEM_rptr(KV_OCSP_REQUEST)));
  zmxCryptFreeBlob(&plain);
  rc = req ? sign_into(req, signer, key) : XRC_NO_MEMORY;
  if (rc == XRC_OK)
    rc = der_of(reinterpret_cast<ASN1_VALUE *>(req), ASN1_ITEM_rptr(KV_OCSP_REQUEST), der);
  ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(req), ASN1_ITEM_rptr(KV_OCSP_REQUEST));
  ERR_clear_error();
  return rc;
}

int zmx_OCSP_id_cmp(const OCSP_CERTID *a, const OCSP_CERTID *b) {
  if (!a || !b) return -1;
  ASN1_OCTET_STRING *nameA = nullptr, *keyA = nullptr, *nameB = nullptr, *keyB = nullptr;
  ASN1_INTEGER *serialA = nullptr, *serialB = nullptr;
  if (!OCSP_id_get0_info(&nameA, nullptr, &keyA, &serialA, const_cast<OCSP_CERTID *>(a)) ||
      !OCSP_id_get0_info(&nameB, nullptr, &keyB, &serialB, const_cast<OCSP_CERTID *>(b)))
    return -1;
  if (int r = ASN1_OCTET_STRING_cmp(nameA, nameB)) return r;
  if (int r = ASN1_OCTET_STRING_cmp(keyA, keyB)) return r;
  return ASN1_INTEGER_cmp(serialA, serialB);
}
