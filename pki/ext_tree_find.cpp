// Finding an extension of a certificate or a CRL by name and converting it.
#include <openssl/err.h>
#include <openssl/objects.h>

#include <cstring>

#include "pki/certs.h"
#include "pki/crl.h"
#include "pki/ext_tree.h"

namespace {

// Names first (short, long or dotted), then dotted only.
ASN1_OBJECT *object_named(const char *name) {
  if (!name) return nullptr;
  ASN1_OBJECT *obj = OBJ_txt2obj(name, 0);
  if (!obj) obj = OBJ_txt2obj(name, 1);
  ERR_clear_error();
  return obj;
}

// The first extension of that identifier decides; later ones are ignored.
xrc tree_of(const STACK_OF(X509_EXTENSION) * list, const char *name, XNode *out,
            uint32_t *critical) {
  ENSURE(out, XRC_BAD_ARG);
  std::memset(out, 0, sizeof(*out));
  ASN1_OBJECT *obj = object_named(name);
  ENSURE(obj, XRC_BAD_ARG);
  int at = X509v3_get_ext_by_OBJ(list, obj, -1);
  ASN1_OBJECT_free(obj);
  ENSURE(at >= 0, XRC_NO_EXTENSION);
  return zmCryptExtensionToNodes(X509v3_get_ext(list, at), out, critical);
}

}  // namespace

xrc zmxCryptCertGetExtensionTree(XHandle *h, const char *name, XNode *out, uint32_t *critical) {
  if (out) std::memset(out, 0, sizeof(*out));
  X509 *x;
  TRY(zmx_cert_of(h, &x));
  return tree_of(X509_get0_extensions(x), name, out, critical);
}

xrc zmxCryptCRLGetExtensionTree(XHandle *h, const char *name, XNode *out, uint32_t *critical) {
  if (out) std::memset(out, 0, sizeof(*out));
  X509_CRL *crl;
  TRY(zmx_crl_of(h, &crl));
  return tree_of(X509_CRL_get0_extensions(crl), name, out, critical);
}
