// Key-handle checks: the key-pair check, and signing or verifying a
// certificate, request or CRL through its type's operations.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bn.h>
#include <openssl/rsa.h>

#include "pki/certs.h"
#include "pki/keys.h"

namespace {

// Both handles of the key-pair check pass through here first. An absent or empty handle gives
// XRC_BAD_ARG before its type is read, and the casts to EVP_PKEY rely on the type test.
xrc any_key(XHandle *h) {
  ENSURE(h && h->object, XRC_BAD_ARG);
  ENSURE(h->type == XH_PRIVATE_KEY || h->type == XH_PUBLIC_KEY, XRC_WRONG_TYPE);
  return XRC_OK;
}

// sign picks which entry of the method table must be present. Callers invoke that pointer right
// after this check without testing it again.
xrc signable(XHandle *object, bool sign) {
  ENSURE(object && object->object, XRC_BAD_ARG);
  const XTypeMethods *m = object->methods;
  ENSURE(m && (sign ? m->sign != nullptr : m->verify != nullptr), XRC_WRONG_TYPE);
  return XRC_OK;
}

}  // namespace

xrc zmxCryptSignObject(XHandle *object, XHandle *privateKey, uint32_t hash) {
  ENSURE(privateKey && privateKey->object, XRC_BAD_ARG);
  ENSURE(privateKey->type == XH_PRIVATE_KEY, XRC_WRONG_TYPE);
  TRY(signable(object, true));
  return object->methods->sign(object, privateKey, hash);
}

xrc zmxCryptVerifyObject(XHandle *object, XHandle *publicKey) {
  ENSURE(publicKey && publicKey->object, XRC_BAD_ARG);
  ENSURE(publicKey->type == XH_PUBLIC_KEY, XRC_WRONG_TYPE);
  TRY(signable(object, false));
  return object->methods->verify(object, publicKey);
}

xrc zmxCryptCheckKeyPair(XHandle *key, XHandle *otherKey) {
  TRY(any_key(key));
  TRY(any_key(otherKey));
  auto *a = static_cast<EVP_PKEY *>(key->object);
  auto *b = static_cast<EVP_PKEY *>(otherKey->object);
  // The order of these two tests decides the code: an RSA key against an EC key gives
  // XRC_KEY_MISMATCH, while two EC keys pass here and give XRC_GENERAL below.
  ENSURE(EVP_PKEY_get_base_id(a) == EVP_PKEY_get_base_id(b), XRC_KEY_MISMATCH);
  ENSURE(EVP_PKEY_get_base_id(a) == EVP_PKEY_RSA, XRC_GENERAL);
  const RSA *ra = zmx_pkey_rsa(a);
  const RSA *rb = zmx_pkey_rsa(b);
  ENSURE(ra && rb, XRC_GENERAL);
  // The components are borrowed from the RSA objects and must not be freed. Only modulus and
  // exponent are compared, so private and public handles may come in either order.
  const BIGNUM *na = RSA_get0_n(ra), *ea = RSA_get0_e(ra);
  const BIGNUM *nb = RSA_get0_n(rb), *eb = RSA_get0_e(rb);
  ENSURE(na && ea && nb && eb, XRC_KEY_MISMATCH);
  ENSURE(BN_cmp(na, nb) == 0 && BN_cmp(ea, eb) == 0, XRC_KEY_MISMATCH);
  return XRC_OK;
}
