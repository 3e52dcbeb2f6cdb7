// Certificates built field by field in a handle: serial number, names,
// validity, public key and extensions.
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include "pki/certs.h"
#include "pki/libctx.h"
#include "pki/names.h"

namespace {

// A decoded certificate keeps its old encoding until told it changed.
void changed(X509 *x) {
  i2d_re_X509_tbs(x, nullptr);
  ERR_clear_error();
}

int set_issuer(X509 *x, const X509_NAME *n) { return X509_set_issuer_name(x, n); }
int set_subject(X509 *x, const X509_NAME *n) { return X509_set_subject_name(x, n); }

xrc set_name(XHandle *h, const char *text, int (*set)(X509 *, const X509_NAME *)) {
  X509 *x;
  TRY(zmx_cert_of(h, &x));
  ENSURE(text, XRC_BAD_ARG);
  X509_NAME *name = mod_text_to_X509_NAME(text);
  ENSURE(name, XRC_BAD_ENCODING);
  int ok = set(x, name);
  X509_NAME_free(name);
  changed(x);
  return ok == 1 ? XRC_OK : XRC_GENERAL;
}

xrc set_time(XHandle *h, const char *text, int (*set)(X509 *, const ASN1_TIME *)) {
  X509 *x;
  TRY(zmx_cert_of(h, &x));
  ENSURE(text, XRC_BAD_ARG);
  ASN1_TIME *t = ASN1_TIME_new();
  ENSURE(t, XRC_NO_MEMORY);
  xrc rc = zmxCryptSetTimeText(t, text);
  if (rc == XRC_OK) rc = set(x, t) == 1 ? XRC_OK : XRC_GENERAL;
  ASN1_TIME_free(t);
  changed(x);
  return rc;
}

// fn on the certificate's extensions as a plain list; a version 3 after.
template <class F> xrc with_extensions(X509 *x, F fn) {
  xrc rc = zmx_with_extensions(x, X509_get_ext_count, X509_delete_ext, X509_add_ext, fn);
  if (rc == XRC_OK && X509_set_version(x, 2) != 1) rc = XRC_GENERAL;
  changed(x);
  return rc;
}

// Extensions whose value is bytes or a record, not text.
bool takes_text(int nid) {
  switch (nid) {
    case NID_netscape_cert_type:
    case NID_key_usage:
    case NID_subject_key_identifier:
    case NID_crl_number:
    case NID_ext_key_usage:
    case NID_authority_key_identifier:
      return false;
    default:
      return true;
  }
}

}  // namespace

xrc zmxCryptCertificateCreate(XHandle **out) {
  ENSURE(out, XRC_BAD_ARG);
  zmCryptLibraryInit();
  X509 *x = X509_new_ex(zmx_object_libctx(), nullptr);
  ENSURE(x, XRC_NO_MEMORY);
  xrc rc = X509_set_version(x, 0) == 1 ? XRC_OK : XRC_GENERAL;
  if (rc == XRC_OK) rc = zmCryptNewHandle(out, XH_CERT, x, zmCryptGetCertMethods(), nullptr);
  if (rc != XRC_OK) X509_free(x);
  return rc;
}

xrc zmxCryptCertSetSerialNumber(XHandle *h, const char *hex) {
  X509 *x;
  TRY(zmx_cert_of(h, &x));
  ENSURE(hex, XRC_BAD_ARG);
  ASN1_INTEGER *serial = ASN1_INTEGER_new();
  ENSURE(serial, XRC_NO_MEMORY);
  xrc rc = zmx_integer_from_hex(hex, serial);
  if (rc == XRC_OK) rc = X509_set_serialNumber(x, serial) == 1 ? XRC_OK : XRC_NO_MEMORY;
  ASN1_INTEGER_free(serial);
  changed(x);
  return rc;
}

xrc zmxCryptCertSetIssuer(XHandle *h, const char *name) { return set_name(h, name, set_issuer); }
xrc zmxCryptCertSetSubject(XHandle *h, const char *name) { return set_name(h, name, set_subject); }

xrc zmxCryptCertSetIssuerByCert(XHandle *h, XHandle *issuerCert) {
  X509 *x, *issuer;
  TRY(zmx_cert_of(h, &x));
  TRY(zmx_cert_of(issuerCert, &issuer));
  int ok = X509_set_issuer_name(x, X509_get_subject_name(issuer));
  changed(x);
  return ok == 1 ? XRC_OK : XRC_GENERAL;
}

xrc zmxCryptCertSetNotBefore(XHandle *h, const char *time) {
  return set_time(h, time, X509_set1_notBefore);
}
xrc zmxCryptCertSetNotAfter(XHandle *h, const char *time) {
  return set_time(h, time, X509_set1_notAfter);
}

xrc zmxCryptCertSetPublicKey(XHandle *h, XHandle *publicKey) {
  X509 *x;
  TRY(zmx_cert_of(h, &x));
  ENSURE(publicKey && publicKey->object, XRC_BAD_ARG);
  ENSURE(publicKey->type == XH_PUBLIC_KEY, XRC_WRONG_TYPE);
  int ok = X509_set_pubkey(x, static_cast<EVP_PKEY *>(publicKey->object));
  changed(x);
  return ok == 1 ? XRC_OK : XRC_GENERAL;
}

xrc zmxCryptCertSetExtension(XHandle *h, const char *name, const void *value,
                             uint32_t critical) {
  X509 *x;
  TRY(zmx_cert_of(h, &x));
  zmCryptLibraryInit();
  return with_extensions(x, [&](STACK_OF(X509_EXTENSION) *list) {
    return zmxCryptSetExtension(list, name, value, critical);
  });
}

xrc zmxCryptCertSetExtensionText(XHandle *h, const char *name, const char *value,
                                 uint32_t critical) {
  X509 *x;
  TRY(zmx_cert_of(h, &x));
  zmCryptLibraryInit();
  ENSURE(name, XRC_BAD_ARG);
  int nid = OBJ_txt2nid(name);
  ERR_clear_error();
  ENSURE(takes_text(nid), XRC_BAD_ARG);
  return zmxCryptCertSetExtension(h, name, value, critical);
}

xrc zmxCryptCertSetExtensionByOID(XHandle *h, const char *oid, const char *hexValue,
                                  uint32_t critical) {
  X509 *x;
  TRY(zmx_cert_of(h, &x));
  zmCryptLibraryInit();
  return with_extensions(x, [&](STACK_OF(X509_EXTENSION) *list) {
    return zmxCryptSetExtensionByOID(list, oid, hexValue, critical);
  });
}
