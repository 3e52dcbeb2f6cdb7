// Sign and verify slots of certificates, requests and CRLs.
//
// Signing runs OpenSSL's X509_sign_ctx family over a digest-sign context on
// the key handle's EVP_PKEY: it writes sha...WithRSAEncryption with NULL
// parameters into every algorithm identifier of the object and re-encodes
// the to-be-signed part. A token key is an RSA whose method was set before it
// was wrapped, so OpenSSL takes its legacy path and the signature is made by
// RSA_private_encrypt on that method, as for every other private-key use.
//
// Verifying goes through the key handle's verify slot, over the to-be-signed
// part exactly as the object's encoding holds it, with the outer algorithm.
#include "pki/tbs_sign.h"

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "pki/digest.h"
#include "pki/item_sign.h"
#include "pki/libctx.h"

namespace {

// What the slots need of one signed type.
struct SignedType {
  uint32_t type;
  int (*sign_ctx)(void *object, EVP_MD_CTX *ctx);
  int (*i2d)(const void *object, unsigned char **out);
  void (*get0_signature)(const void *object, const ASN1_BIT_STRING **sig, const X509_ALGOR **alg);
};

const SignedType kCert = {
    XH_CERT, [](void *o, EVP_MD_CTX *c) { return X509_sign_ctx(static_cast<X509 *>(o), c); },
    [](const void *o, unsigned char **p) { return i2d_X509(static_cast<const X509 *>(o), p); },
    [](const void *o, const ASN1_BIT_STRING **s, const X509_ALGOR **a) {
      X509_get0_signature(s, a, static_cast<const X509 *>(o));
    }};

const SignedType kRequest = {
    XH_REQUEST,
    [](void *o, EVP_MD_CTX *c) { return X509_REQ_sign_ctx(static_cast<X509_REQ *>(o), c); },
    [](const void *o, unsigned char **p) {
      return i2d_X509_REQ(static_cast<const X509_REQ *>(o), p);
    },
    [](const void *o, const ASN1_BIT_STRING **s, const X509_ALGOR **a) {
      X509_REQ_get0_signature(static_cast<const X509_REQ *>(o), s, a);
    }};

const SignedType kCRL = {
    XH_CRL, [](void *o, EVP_MD_CTX *c) { return X509_CRL_sign_ctx(static_cast<X509_CRL *>(o), c); },
    [](const void *o, unsigned char **p) {
      return i2d_X509_CRL(static_cast<const X509_CRL *>(o), p);
    },
    [](const void *o, const ASN1_BIT_STRING **s, const X509_ALGOR **a) {
      X509_CRL_get0_signature(static_cast<const X509_CRL *>(o), s, a);
    }};

const XKeyOps *ops_of(XHandle *key) {
  return key && key->object ? static_cast<const XKeyOps *>(key->ext) : nullptr;
}

// A PKCS#1 v1.5 digest-sign context for the hash index, or null when the key
// cannot sign (no private-key operations, not RSA) or the index is invalid.
EVP_MD_CTX *sign_context(XHandle *key, uint32_t flags) {
  const XKeyOps *ops = ops_of(key);
  auto *pkey = ops ? static_cast<EVP_PKEY *>(key->object) : nullptr;
  if (!ops || !ops->sign || EVP_PKEY_get_base_id(pkey) != EVP_PKEY_RSA) return nullptr;
  if (!zmx_hash_md(flags)) return nullptr;
  const char *md = zmx_hash_info(flags)->name;
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX *pctx = nullptr;
  if (!ctx ||
      EVP_DigestSignInit_ex(ctx, &pctx, md, zmx_work_libctx(), nullptr, pkey, nullptr) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) <= 0) {
    EVP_MD_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

void *object_of(XHandle *h, const SignedType &t) {
  return h && h->object && h->type == t.type ? h->object : nullptr;
}

xrc sign(const SignedType &t, XHandle *h, XHandle *key, uint32_t flags) {
  void *object = object_of(h, t);
  EVP_MD_CTX *ctx = object ? sign_context(key, flags) : nullptr;
  int n = ctx ? t.sign_ctx(object, ctx) : 0;
  EVP_MD_CTX_free(ctx);
  return n > 0 ? XRC_OK : XRC_SIGN_FAILED;
}

// The to-be-signed part of a signed structure's DER: the first element of
// its outer SEQUENCE, found without reading past n bytes.
bool first_element(const unsigned char *der, long n, const unsigned char **tbs, long *len) {
  const unsigned char *p = der;
  long l = 0;
  int tag = 0, cls = 0;
  if (ASN1_get_object(&p, &l, &tag, &cls, n) != V_ASN1_CONSTRUCTED || tag != V_ASN1_SEQUENCE)
    return false;
  const unsigned char *start = p;
  if (ASN1_get_object(&p, &l, &tag, &cls, n - (p - der)) != V_ASN1_CONSTRUCTED) return false;
  *tbs = start;
  *len = (p - start) + l;
  return true;
}

xrc verify(const SignedType &t, XHandle *h, XHandle *key) {
  void *object = object_of(h, t);
  if (!object) return XRC_VERIFY_FAILED;
  const ASN1_BIT_STRING *sig = nullptr;
  const X509_ALGOR *alg = nullptr;
  t.get0_signature(object, &sig, &alg);
  unsigned char *der = nullptr;
  int n = t.i2d(object, &der);
  const unsigned char *tbs = nullptr;
  long len = 0;
  bool ok = n > 0 && first_element(der, n, &tbs, &len) &&
            zmx_verify_der(alg, sig, tbs, static_cast<uint32_t>(len), key) == 1;
  OPENSSL_free(der);
  return ok ? XRC_OK : XRC_VERIFY_FAILED;
}

}  // namespace

xrc zmCryptCertSign(XHandle *h, XHandle *privateKey, uint32_t flags) {
  return sign(kCert, h, privateKey, flags);
}
xrc zmCryptCertVerify(XHandle *h, XHandle *publicKey) { return verify(kCert, h, publicKey); }
xrc zmCryptCertRequestSign(XHandle *h, XHandle *privateKey, uint32_t flags) {
  return sign(kRequest, h, privateKey, flags);
}
xrc zmCryptCertRequestVerify(XHandle *h, XHandle *publicKey) {
  return verify(kRequest, h, publicKey);
}
xrc zmCryptCRLSign(XHandle *h, XHandle *privateKey, uint32_t flags) {
  return sign(kCRL, h, privateKey, flags);
}
xrc zmCryptCRLVerify(XHandle *h, XHandle *publicKey) { return verify(kCRL, h, publicKey); }
