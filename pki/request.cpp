// Certificate requests: built field by field, read back, or generated and
// signed in one call.
#include <openssl/err.h>

#include <cstring>

#include "pki/certs.h"
#include "pki/keys.h"
#include "pki/libctx.h"
#include "pki/names.h"

namespace {

xrc req_of(XHandle *h, X509_REQ **r) {
  ENSURE(h && h->object, XRC_BAD_ARG);
  ENSURE(h->type == XH_REQUEST, XRC_WRONG_TYPE);
  *r = static_cast<X509_REQ *>(h->object);
  return XRC_OK;
}

xrc key_of(XHandle *h, uint32_t type) {
  ENSURE(h && h->object, XRC_BAD_ARG);
  ENSURE(h->type == type, XRC_WRONG_TYPE);
  return XRC_OK;
}

// A decoded request keeps its old encoding until told it changed.
void changed(X509_REQ *req) {
  i2d_re_X509_REQ_tbs(req, nullptr);
  ERR_clear_error();
}

// Name text; null or empty gives an empty name. Null on failure.
X509_NAME *subject_from(const char *text) {
  return text && *text ? mod_text_to_X509_NAME(text) : X509_NAME_new();
}

xrc new_request(X509_REQ **out) {
  X509_REQ *req = X509_REQ_new_ex(zmx_object_libctx(), nullptr);
  ENSURE(req, XRC_NO_MEMORY);
  if (X509_REQ_set_version(req, 0) != 1) {
    X509_REQ_free(req);
    return XRC_GENERAL;
  }
  *out = req;
  return XRC_OK;
}

// Key arguments of the one-call request (see zmxCryptGenerateCertRequest).
xrc check_keys(XHandle *priv, XHandle *pub, bool sign) {
  if (sign || (priv && !pub)) TRY(key_of(priv, XH_PRIVATE_KEY));
  if (!priv) TRY(key_of(pub, XH_PUBLIC_KEY));
  if (priv && pub) {
    ENSURE(pub->object, XRC_BAD_ARG);
    ENSURE(pub->type == XH_PRIVATE_KEY || pub->type == XH_PUBLIC_KEY, XRC_WRONG_TYPE);
  }
  return XRC_OK;
}

// The request with subject and public key, not yet in a handle.
xrc fill_request(XHandle *priv, XHandle *pub, X509_NAME *name, X509_REQ **out) {
  X509_REQ *req = nullptr;
  TRY(new_request(&req));
  XHandle *derived = nullptr;
  xrc rc = XRC_OK;
  if (!pub) rc = zmxCryptPrivateKeyGetPublicKey(priv, &derived);
  XHandle *key = pub ? pub : derived;
  if (rc == XRC_OK && X509_REQ_set_pubkey(req, static_cast<EVP_PKEY *>(key->object)) != 1)
    rc = XRC_GENERAL;
  if (rc == XRC_OK && X509_REQ_set_subject_name(req, name) != 1) rc = XRC_NO_MEMORY;
  zmxCryptFreeHandle(derived);
  if (rc != XRC_OK) {
    X509_REQ_free(req);
    return rc;
  }
  *out = req;
  return XRC_OK;
}

}  // namespace

xrc zmxCryptCertReqCreate(XHandle **out) {
  ENSURE(out, XRC_BAD_ARG);
  zmCryptLibraryInit();
  X509_REQ *req = nullptr;
  TRY(new_request(&req));
  xrc rc = zmCryptNewHandle(out, XH_REQUEST, req, zmCryptGetCertRequestMethods(), nullptr);
  if (rc != XRC_OK) X509_REQ_free(req);
  return rc;
}

xrc zmxCryptCertReqSetSubject(XHandle *h, const char *name) {
  X509_REQ *req;
  TRY(req_of(h, &req));
  X509_NAME *n = subject_from(name);
  ENSURE(n, name && *name ? XRC_BAD_ENCODING : XRC_NO_MEMORY);
  int ok = X509_REQ_set_subject_name(req, n);
  X509_NAME_free(n);
  changed(req);
  return ok == 1 ? XRC_OK : XRC_NO_MEMORY;
}

xrc zmxCryptCertReqSetPublicKey(XHandle *h, XHandle *publicKey) {
  X509_REQ *req;
  TRY(req_of(h, &req));
  TRY(key_of(publicKey, XH_PUBLIC_KEY));
  int ok = X509_REQ_set_pubkey(req, static_cast<EVP_PKEY *>(publicKey->object));
  changed(req);
  return ok == 1 ? XRC_OK : XRC_GENERAL;
}

xrc zmxCryptCertReqGetSubject(XHandle *h, int32_t format, char **out) {
  X509_REQ *req;
  TRY(req_of(h, &req));
  ENSURE(out, XRC_BAD_ARG);
  return zmCryptNameToText(X509_REQ_get_subject_name(req), format, out);
}

xrc zmxCryptCertReqGetPublicKey(XHandle *h, XHandle **out) {
  X509_REQ *req;
  TRY(req_of(h, &req));
  ENSURE(out, XRC_BAD_ARG);
  return zmx_public_key_handle(X509_REQ_get_pubkey(req), out);
}

// Without XREQ_UNSIGNED the private key signs; the public key, when not
// given, is derived from the private key for this call only.
xrc zmxCryptGenerateCertRequest(XHandle *priv, XHandle *pub, const char *subject,
                                uint32_t flags, uint32_t hash, XHandle **out) {
  zmCryptLibraryInit();
  bool sign = !(flags & XREQ_UNSIGNED);
  TRY(check_keys(priv, pub, sign));
  ENSURE(out, XRC_BAD_ARG);
  X509_NAME *name = subject_from(subject);
  ENSURE(name, XRC_BAD_ENCODING);
  X509_REQ *req = nullptr;
  xrc rc = fill_request(priv, pub, name, &req);
  X509_NAME_free(name);
  TRY(rc);
  XHandle *h = nullptr;
  rc = zmCryptNewHandle(&h, XH_REQUEST, req, zmCryptGetCertRequestMethods(), nullptr);
  if (rc != XRC_OK) {
    X509_REQ_free(req);
    return rc;
  }
  if (sign) rc = zmxCryptSignObject(h, priv, hash);
  if (rc != XRC_OK) {
    zmxCryptFreeHandle(h);
    *out = nullptr;
    return rc;
  }
  *out = h;
  return XRC_OK;
}
