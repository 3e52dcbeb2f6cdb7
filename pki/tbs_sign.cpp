// Sign and verify slots of certificates, requests and CRLs.
//
// Signing runs OpenSSL's X509_sign_ctx family over a digest-sign context on
// the key handle's EVP_PKEY: it writes sha...WithRSAEncryption with NULL
// parameters into every algorithm identifier of the object and re-encodes
// the to-be-signed part. A token key is an RSA whose method was set before it
// was wrapped, so OpenSSL takes its legacy path and the signature is made by
// RSA_private_encrypt on that method, as for every other private-key use.
#include "pki/tbs_sign.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "pki/digest.h"
#include "pki/keys.h"

namespace {

const XKeyOps *ops_of(XHandle *key) {
  return key && key->object ? static_cast<const XKeyOps *>(key->ext) : nullptr;
}

bool is_rsa(XHandle *key) {
  return EVP_PKEY_get_base_id(static_cast<EVP_PKEY *>(key->object)) == EVP_PKEY_RSA;
}

// A PKCS#1 v1.5 digest-sign context for the hash index, or null when the key
// cannot sign (no private-key operations, not RSA) or the index is invalid.
EVP_MD_CTX *sign_context(XHandle *key, uint32_t flags) {
  const XKeyOps *ops = ops_of(key);
  if (!ops || !ops->sign || !is_rsa(key)) return nullptr;
  const EVP_MD *md = zmx_hash_md(flags);
  if (!md) return nullptr;
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX *pctx = nullptr;
  if (!ctx ||
      EVP_DigestSignInit(ctx, &pctx, md, nullptr, static_cast<EVP_PKEY *>(key->object)) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) <= 0) {
    EVP_MD_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

// The object's signature algorithm must be RSA PKCS#1 v1.5 over one of the
// indexed digests, and the key a public key with a verify slot.
bool verifiable(XHandle *key, const X509_ALGOR *alg) {
  const XKeyOps *ops = ops_of(key);
  if (!ops || !ops->verify || !is_rsa(key) || !alg) return false;
  const ASN1_OBJECT *obj = nullptr;
  X509_ALGOR_get0(&obj, nullptr, nullptr, alg);
  int md_nid = NID_undef, pk_nid = NID_undef;
  if (!OBJ_find_sigid_algs(OBJ_obj2nid(obj), &md_nid, &pk_nid)) return false;
  return pk_nid == NID_rsaEncryption && zmx_hash_index_of_nid(md_nid) >= 0;
}

EVP_PKEY *pkey_of(XHandle *key) { return static_cast<EVP_PKEY *>(key->object); }

template <class T>
T *object_of(XHandle *h, uint32_t type) {
  return h && h->object && h->type == type ? static_cast<T *>(h->object) : nullptr;
}

}  // namespace

xrc zmCryptCertSign(XHandle *h, XHandle *privateKey, uint32_t flags) {
  X509 *x = object_of<X509>(h, XH_CERT);
  EVP_MD_CTX *ctx = x ? sign_context(privateKey, flags) : nullptr;
  int n = ctx ? X509_sign_ctx(x, ctx) : 0;
  EVP_MD_CTX_free(ctx);
  return n > 0 ? XRC_OK : XRC_SIGN_FAILED;
}

xrc zmCryptCertVerify(XHandle *h, XHandle *publicKey) {
  X509 *x = object_of<X509>(h, XH_CERT);
  if (!x) return XRC_VERIFY_FAILED;
  const X509_ALGOR *alg = nullptr;
  X509_get0_signature(nullptr, &alg, x);
  if (!verifiable(publicKey, alg)) return XRC_VERIFY_FAILED;
  return X509_verify(x, pkey_of(publicKey)) == 1 ? XRC_OK : XRC_VERIFY_FAILED;
}

xrc zmCryptCertRequestSign(XHandle *h, XHandle *privateKey, uint32_t flags) {
  X509_REQ *req = object_of<X509_REQ>(h, XH_REQUEST);
  EVP_MD_CTX *ctx = req ? sign_context(privateKey, flags) : nullptr;
  int n = ctx ? X509_REQ_sign_ctx(req, ctx) : 0;
  EVP_MD_CTX_free(ctx);
  return n > 0 ? XRC_OK : XRC_SIGN_FAILED;
}

xrc zmCryptCertRequestVerify(XHandle *h, XHandle *publicKey) {
  X509_REQ *req = object_of<X509_REQ>(h, XH_REQUEST);
  if (!req) return XRC_VERIFY_FAILED;
  const X509_ALGOR *alg = nullptr;
  X509_REQ_get0_signature(req, nullptr, &alg);
  if (!verifiable(publicKey, alg)) return XRC_VERIFY_FAILED;
  return X509_REQ_verify(req, pkey_of(publicKey)) == 1 ? XRC_OK : XRC_VERIFY_FAILED;
}

xrc zmCryptCRLSign(XHandle *h, XHandle *privateKey, uint32_t flags) {
  X509_CRL *crl = object_of<X509_CRL>(h, XH_CRL);
  EVP_MD_CTX *ctx = crl ? sign_context(privateKey, flags) : nullptr;
  int n = ctx ? X509_CRL_sign_ctx(crl, ctx) : 0;
  EVP_MD_CTX_free(ctx);
  return n > 0 ? XRC_OK : XRC_SIGN_FAILED;
}

xrc zmCryptCRLVerify(XHandle *h, XHandle *publicKey) {
  X509_CRL *crl = object_of<X509_CRL>(h, XH_CRL);
  if (!crl) return XRC_VERIFY_FAILED;
  const X509_ALGOR *alg = nullptr;
  X509_CRL_get0_signature(crl, nullptr, &alg);
  if (!verifiable(publicKey, alg)) return XRC_VERIFY_FAILED;
  return X509_CRL_verify(crl, pkey_of(publicKey)) == 1 ? XRC_OK : XRC_VERIFY_FAILED;
}
