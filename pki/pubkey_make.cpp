// Public-key handles made from RSA components or from a private key, and the
// check that a key handle and a public key belong together.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bn.h>
#include <openssl/rsa.h>

#include "pki/keys.h"

namespace {

// A type-7 handle over an RSA public key (n, e) on the library's software
// RSA method. Takes n and e in every case.
xrc make_public_handle(BIGNUM *n, BIGNUM *e, XHandle **out) {
  RSA *rsa = RSA_new();
  if (!rsa || RSA_set_method(rsa, RSA_PKCS1_OpenSSL()) != 1 ||
      RSA_set0_key(rsa, n, e, nullptr) != 1) {
    BN_free(n);
    BN_free(e);
    RSA_free(rsa);
    return XRC_NO_MEMORY;
  }
  EVP_PKEY *pkey = EVP_PKEY_new();
  if (!pkey) {
    RSA_free(rsa);
    return XRC_NO_MEMORY;
  }
  if (EVP_PKEY_assign_RSA(pkey, rsa) != 1) {
    RSA_free(rsa);
    EVP_PKEY_free(pkey);
    return XRC_KEY_ASSIGN;
  }
  xrc rc = zmCryptNewHandle(out, XH_PUBLIC_KEY, pkey, zmCryptGetPublicKeyMethods(),
                            const_cast<XKeyOps *>(zmCryptGetPublicKeyOps()));
  if (rc != XRC_OK) EVP_PKEY_free(pkey);
  return rc;
}

}  // namespace

xrc zmxCryptCreateRSAPublicKey(const uint8_t *modulus, uint32_t modulusLength,
                               const uint8_t *exponent, uint32_t exponentLength, int32_t,
                               XHandle **out) {
  ENSURE(out, XRC_BAD_ARG);
  zmCryptLibraryInit();
  // An empty modulus or exponent makes no usable key.
  ENSURE(modulus && exponent && modulusLength && exponentLength, XRC_BAD_ARG);
  ENSURE(modulusLength <= INT32_MAX && exponentLength <= INT32_MAX, XRC_BAD_ARG);
  BIGNUM *n = BN_bin2bn(modulus, static_cast<int>(modulusLength), nullptr);
  BIGNUM *e = BN_bin2bn(exponent, static_cast<int>(exponentLength), nullptr);
  if (!n || !e) {
    BN_free(n);
    BN_free(e);
    return XRC_NO_MEMORY;
  }
  return make_public_handle(n, e, out);
}

// The copy never runs on a token, even when the private key is token-bound.
xrc zmxCryptPrivateKeyGetPublicKey(XHandle *privateKey, XHandle **out) {
  ENSURE(privateKey && privateKey->object, XRC_BAD_ARG);
  ENSURE(privateKey->type == XH_PRIVATE_KEY, XRC_WRONG_TYPE);
  ENSURE(out, XRC_BAD_ARG);
  const RSA *rsa = zmx_pkey_rsa(static_cast<EVP_PKEY *>(privateKey->object));
  ENSURE(rsa && RSA_get0_n(rsa) && RSA_get0_e(rsa), XRC_BAD_KEY);
  BIGNUM *n = BN_dup(RSA_get0_n(rsa));
  BIGNUM *e = BN_dup(RSA_get0_e(rsa));
  if (!n || !e) {
    BN_free(n);
    BN_free(e);
    return XRC_NO_MEMORY;
  }
  return make_public_handle(n, e, out);
}

xrc zmx_check_public_key(XHandle *key, EVP_PKEY *publicKey) {
  ENSURE(key && key->object && publicKey, XRC_BAD_ARG);
  ENSURE(key->type == XH_PRIVATE_KEY || key->type == XH_PUBLIC_KEY, XRC_WRONG_TYPE);
  auto *mine = static_cast<EVP_PKEY *>(key->object);
  ENSURE(EVP_PKEY_get_base_id(mine) == EVP_PKEY_get_base_id(publicKey), XRC_KEY_MISMATCH);
  const RSA *a = zmx_pkey_rsa(mine);
  const RSA *b = zmx_pkey_rsa(publicKey);
  if (!a || !b) return EVP_PKEY_eq(mine, publicKey) == 1 ? XRC_OK : XRC_KEY_MISMATCH;
  const BIGNUM *an = RSA_get0_n(a), *ae = RSA_get0_e(a);
  const BIGNUM *bn = RSA_get0_n(b), *be = RSA_get0_e(b);
  ENSURE(an && ae && bn && be, XRC_KEY_MISMATCH);
  ENSURE(BN_cmp(an, bn) == 0 && BN_cmp(ae, be) == 0, XRC_KEY_MISMATCH);
  return XRC_OK;
}
