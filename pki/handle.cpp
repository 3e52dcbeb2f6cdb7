// Handle records and their release.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509_vfy.h>

#include "pki/cipher.h"
#include "pki/keys.h"
#include "pki/xhandle.h"

// Wraps an object, its type and an optional method table in an XHandle, and later releases them by
// way of that table or, without one, by type.
xrc zmCryptNewHandle(XHandle **out, uint32_t type, void *object, const XTypeMethods *methods,
                     void *ext) {
  if (!out) return XRC_BAD_ARG;
  auto *h = static_cast<XHandle *>(zmxCryptMalloc(sizeof(XHandle)));
  if (!h) return XRC_NO_MEMORY;
  h->type = type;
  h->object = object;
  h->methods = methods;
  h->ext = ext;
  h->copies = nullptr;
  *out = h;
  return XRC_OK;
}

void zmxCryptFreeHandle(XHandle *h) {
  if (!h) return;
  zmx_free_key_copies(h);
  // A method table takes over the whole release: the switch and kv_free_late below are then
  // skipped.
  if (h->methods) {
    h->methods->free(h);
    ERR_clear_error();
    return;
  }
  switch (h->type) {
    case XH_STORE:
      X509_STORE_free(static_cast<X509_STORE *>(h->object));
      break;
    case XH_DIGEST:
      EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(h->object));
      break;
    case XH_SYMKEY:
      zmx_symkey_free(static_cast<XSymKey *>(h->object));  // wipes the key bytes
      break;
    // For other types the object is left alone and only the record is released.
    default:
      break;
  }
  kv_free_late(h);
}
