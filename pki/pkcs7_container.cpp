// PKCS#7 signed data as a container: certificates, signer infos, the
// signers' and the end-entity certificates, the certificates-only copy and
// the content.
#include <openssl/err.h>

#include "pki/pkcs7.h"
#include "pki/store.h"
#include "pki/libctx.h"

namespace {

// The body pointer is tested along with the type because a container can name a type and still
// lack its body. Callers may then read the matching member of p->d without a further check.
bool holds_certs(const PKCS7 *p) {
  int nid = OBJ_obj2nid(p->type);
  return (nid == NID_pkcs7_signed && p->d.sign) ||
         (nid == NID_pkcs7_signedAndEnveloped && p->d.signed_and_enveloped);
}

// The certificate set of signed or signed-and-enveloped data (5042 else).
xrc certs_of(XHandle *h, STACK_OF(X509) **certs) {
  // The stack stays the property of the PKCS7 in h. It is null when the data carries no
  // certificate set, and sk_X509_num then gives -1.
  PKCS7 *p;
  TRY(zmx_pkcs7_of(h, &p));
  ENSURE(holds_certs(p), XRC_BAD_PKCS7);
  *certs = OBJ_obj2nid(p->type) == NID_pkcs7_signed ? p->d.sign->cert
                                                    : p->d.signed_and_enveloped->cert;
  return XRC_OK;
}

// A new certificate handle with its own reference on x.
xrc cert_handle(X509 *x, XHandle **out) {
  ENSURE(out, XRC_BAD_ARG);
  // This reference keeps the certificate alive for the new handle even after the container is
  // freed. If no handle can be made, it is given back below.
  ENSURE(X509_up_ref(x), XRC_GENERAL);
  xrc rc = zmCryptNewHandle(out, XH_CERT, x, zmCryptGetCertMethods(), nullptr);
  if (rc != XRC_OK) X509_free(x);
  return rc;
}

// Empty signed data whose inner content type is id-data, with no content,
// so that it encodes as a certificates-only container.
xrc new_container(PKCS7 **out) {
  PKCS7 *p = PKCS7_new_ex(zmx_work_libctx(), nullptr);
  ENSURE(p, XRC_NO_MEMORY);
  // The order matters: the type creates the signed body, the content is placed in that body, and
  // detaching then drops the empty octet string made with it. Without the last step an empty
  // content would be encoded instead of an absent one.
  if (!PKCS7_set_type(p, NID_pkcs7_signed) || !PKCS7_content_new(p, NID_pkcs7_data) ||
      !PKCS7_set_detached(p, 1)) {
    PKCS7_free(p);
    ERR_clear_error();
    return XRC_GENERAL;
  }
  *out = p;
  return XRC_OK;
}

// Takes ownership of p in both outcomes: the handle holds it on success and it is freed on
// failure, so callers must not use p afterwards.
xrc container_handle(PKCS7 *p, XHandle **out) {
  xrc rc = zmCryptNewHandle(out, XH_PKCS7, p, zmCryptGetPKCS7Methods(), nullptr);
  if (rc != XRC_OK) PKCS7_free(p);
  return rc;
}

}  // namespace

xrc zmxCryptPKCS7Create(XHandle **out) {
  ENSURE(out, XRC_BAD_ARG);
  zmCryptLibraryInit();
  PKCS7 *p;
  TRY(new_container(&p));
  return container_handle(p, out);
}

xrc zmxCryptPKCS7AddCertificate(XHandle *pkcs7, XHandle *certificate) {
  PKCS7 *p;
  TRY(zmx_pkcs7_of(pkcs7, &p));
  ENSURE(certificate && certificate->object, XRC_BAD_ARG);
  ENSURE(certificate->type == XH_CERT, XRC_WRONG_TYPE);
  ENSURE(holds_certs(p), XRC_BAD_PKCS7);
  // The library takes its own reference, so the certificate handle can be freed independently of
  // the container.
  int r = PKCS7_add_certificate(p, static_cast<X509 *>(certificate->object));
  ERR_clear_error();
  return r == 1 ? XRC_OK : XRC_NO_MEMORY;
}

xrc zmxCryptPKCS7GetCertCount(XHandle *pkcs7, int32_t *count) {
  ENSURE(count, XRC_BAD_ARG);
  *count = 0;
  STACK_OF(X509) *certs;
  // When this fails *count stays 0, which differs from the -1 of a valid container without a
  // certificate set.
  TRY(certs_of(pkcs7, &certs));
  *count = sk_X509_num(certs);  // -1 without a certificate set
  return XRC_OK;
}

xrc zmxCryptPKCS7GetCert(XHandle *pkcs7, int32_t index, XHandle **out) {
  STACK_OF(X509) *certs;
  TRY(certs_of(pkcs7, &certs));
  // A missing set counts as -1, so even index 0 is refused. With three certificates, 0 to 2 pass.
  ENSURE(index >= 0 && index < sk_X509_num(certs), XRC_BAD_ARG);
  return cert_handle(sk_X509_value(certs, index), out);
}

xrc zmxCryptPKCS7GetSignerInfoCount(XHandle *pkcs7, int32_t *count) {
  PKCS7 *p;
  TRY(zmx_pkcs7_of(pkcs7, &p));
  // Unlike the certificate count, a type that holds no signers is no error here: the result is
  // XRC_OK with a count of -1.
  ENSURE(count, XRC_BAD_ARG);
  *count = holds_certs(p) ? sk_PKCS7_SIGNER_INFO_num(PKCS7_get_signer_info(p)) : -1;
  return XRC_OK;
}

xrc zmxCryptPKCS7GetSignerInfo(XHandle *pkcs7, int32_t index, XHandle **out) {
  PKCS7 *p;
  TRY(zmx_pkcs7_of(pkcs7, &p));
  ENSURE(out, XRC_BAD_ARG);
  STACK_OF(PKCS7_SIGNER_INFO) *infos = holds_certs(p) ? PKCS7_get_signer_info(p) : nullptr;
  ENSURE(index >= 0 && index < sk_PKCS7_SIGNER_INFO_num(infos), XRC_NO_SIGNER_INFO);
  // An independent copy: through DER and back.
  unsigned char *der = nullptr;
  int n = i2d_PKCS7_SIGNER_INFO(sk_PKCS7_SIGNER_INFO_value(infos, index), &der);
  if (n < 1) {
    ERR_clear_error();
    return XRC_NO_SIGNER_INFO;
  }
  // d2i moves the pointer it is given, so a second one is used and der still points to the start
  // for OPENSSL_free.
  const unsigned char *q = der;
  PKCS7_SIGNER_INFO *copy = d2i_PKCS7_SIGNER_INFO(nullptr, &q, n);
  OPENSSL_free(der);
  ERR_clear_error();
  ENSURE(copy, XRC_BAD_ENCODING);
  xrc rc = zmCryptNewHandle(out, XH_SIGNER_INFO, copy, zmCryptGetSignerInfoMethods(), nullptr);
  if (rc != XRC_OK) PKCS7_SIGNER_INFO_free(copy);
  return rc;
}

xrc zmxCryptPKCS7GetSignerCertificate(XHandle *pkcs7, int32_t index, XHandle **out) {
  PKCS7 *p;
  TRY(zmx_pkcs7_of(pkcs7, &p));
  ENSURE(out, XRC_BAD_ARG);
  // Looks up the certificate of each signer info among the container's own and returns a new stack
  // in signer info order. If one of them is not found the whole stack is null, and then no index
  // succeeds.
  STACK_OF(X509) *signers =
      OBJ_obj2nid(p->type) == NID_pkcs7_signed ? PKCS7_get0_signers(p, nullptr, 0) : nullptr;
  ERR_clear_error();
  xrc rc = XRC_BAD_PKCS7;
  if (index >= 0 && index < sk_X509_num(signers))
    rc = cert_handle(sk_X509_value(signers, index), out);
  // Frees the stack alone: its certificates are borrowed from the container, and the handle made
  // above has its own reference.
  sk_X509_free(signers);
  return rc;
}

xrc zmxCryptPKCS7GetUserCertificate(XHandle *pkcs7, XHandle **out) {
  STACK_OF(X509) *certs;
  TRY(certs_of(pkcs7, &certs));
  ENSURE(sk_X509_num(certs) >= 1, XRC_BAD_PKCS7);
  X509 *leaf = zmCryptFindLeafCert(certs);
  ENSURE(leaf, XRC_BAD_PKCS7);
  return cert_handle(leaf, out);
}

xrc zmxCryptPKCS7GetCertChain(XHandle *pkcs7, XHandle **out) {
  STACK_OF(X509) *certs;
  TRY(certs_of(pkcs7, &certs));
  ENSURE(out, XRC_BAD_ARG);
  ENSURE(sk_X509_num(certs) >= 1, XRC_BAD_PKCS7);
  PKCS7 *p;
  TRY(new_container(&p));
  STACK_OF(X509) *copy = X509_chain_up_ref(certs);
  if (!copy) {
    PKCS7_free(p);
    ERR_clear_error();
    return XRC_NO_MEMORY;
  }
  // The fresh container has no certificate set yet, so nothing is overwritten. From here p owns
  // the copied stack and its references, and container_handle frees them with p on failure.
  p->d.sign->cert = copy;
  return container_handle(p, out);
}

xrc zmxCryptPKCS7GetContent(XHandle *pkcs7, XBlob *out) {
  PKCS7 *p;
  TRY(zmx_pkcs7_of(pkcs7, &p));
  ENSURE(out, XRC_BAD_ARG);
  // Narrower than holds_certs: signed-and-enveloped data keeps its content encrypted, so it is
  // refused here.
  ENSURE(OBJ_obj2nid(p->type) == NID_pkcs7_signed && p->d.sign, XRC_BAD_PKCS7);
  PKCS7 *inner = p->d.sign->contents;
  ENSURE(inner && OBJ_obj2nid(inner->type) == NID_pkcs7_data, XRC_BAD_PKCS7);
  const ASN1_OCTET_STRING *data = inner->d.data;
  if (!data) {  // detached
    out->length = 0;
    return XRC_OK;
  }
  return xblob_put(out, data->data, static_cast<size_t>(data->length));
}
