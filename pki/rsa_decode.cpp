// RSA keys read by OpenSSL's RSA-specific decoders.
//
// For every key it reads, OpenSSL 3.0's generic decoder first builds a chain
// of decoders (some hundred microseconds, nearly all of a key decode). For
// RSA that chain ends in the very calls used here, with the same checks: the
// PKCS#8 algorithm must be rsaEncryption, and a SubjectPublicKeyInfo must not
// be an RSA-PSS key. So what these accept is exactly what the generic path
// accepts as an RSA key, as the same key; whatever they refuse goes on to the
// generic path, which gives the results and codes it always gave.
//
// The keys come out as RSA keys wrapped in an EVP_PKEY (OpenSSL's legacy
// form), which sign, verify and encode as the provider form does. They are in
// no library context: their random numbers (blinding) come from the default
// context's per-thread generators.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "pki/keys.h"
#include "pki/libctx.h"

namespace {

EVP_PKEY *wrap(RSA *rsa) {
  if (!rsa) return nullptr;
  EVP_PKEY *k = EVP_PKEY_new();
  if (!k || EVP_PKEY_assign_RSA(k, rsa) != 1) {
    EVP_PKEY_free(k);
    RSA_free(rsa);
    return nullptr;
  }
  return k;
}

// The RSAPrivateKey inside a PKCS#8 PrivateKeyInfo for rsaEncryption.
RSA *rsa_of_pkcs8(const uint8_t *der, long n) {
  const unsigned char *p = der;
  PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, n);
  const ASN1_OBJECT *oid = nullptr;
  const unsigned char *key = nullptr;
  int len = 0;
  RSA *rsa = nullptr;
  if (p8 && PKCS8_pkey_get0(&oid, &key, &len, nullptr, p8) == 1 &&
      OBJ_obj2nid(oid) == NID_rsaEncryption)
    rsa = d2i_RSAPrivateKey(nullptr, &key, len);
  PKCS8_PRIV_KEY_INFO_free(p8);
  return rsa;
}

// A traditional RSAPrivateKey or a PKCS#8 one; null when neither reads.
EVP_PKEY *rsa_private(const uint8_t *der, long n) {
  const unsigned char *p = der;
  RSA *rsa = d2i_RSAPrivateKey(nullptr, &p, n);
  if (!rsa) rsa = rsa_of_pkcs8(der, n);
  return wrap(rsa);
}

// An rsaEncryption SubjectPublicKeyInfo; null for anything else.
EVP_PKEY *rsa_public(const uint8_t *der, long n) {
  const unsigned char *p = der;
  RSA *rsa = d2i_RSA_PUBKEY(nullptr, &p, n);
  if (rsa && RSA_test_flags(rsa, RSA_FLAG_TYPE_MASK) != RSA_FLAG_TYPE_RSA) {
    RSA_free(rsa);  // an RSA-PSS key: the generic path keeps its parameters
    rsa = nullptr;
  }
  return wrap(rsa);
}

// Runs a fast reader without leaving its refusals on the error queue.
EVP_PKEY *quietly(EVP_PKEY *(*read)(const uint8_t *, long), const uint8_t *der, long n) {
  ERR_set_mark();
  EVP_PKEY *k = read(der, n);
  ERR_pop_to_mark();
  return k;
}

}  // namespace

EVP_PKEY *zmx_read_private_der(const uint8_t *der, long n) {
  EVP_PKEY *k = quietly(rsa_private, der, n);
  if (k) return k;
  // Private keys of other forms live in the work context: their operations
  // (blinding among them) draw random numbers there.
  const unsigned char *p = der;
  return d2i_AutoPrivateKey_ex(nullptr, &p, n, zmx_work_libctx(), nullptr);
}

EVP_PKEY *zmx_read_public_der(const uint8_t *der, long n) {
  EVP_PKEY *k = quietly(rsa_public, der, n);
  if (k) return k;
  const unsigned char *p = der;
  return d2i_PUBKEY_ex(nullptr, &p, n, zmx_object_libctx(), nullptr);
}
