// Raw PKCS#1 v1.5 RSA on key handles, and the size and type slots.
//
// Every private-key operation goes through RSA_private_encrypt or
// RSA_private_decrypt on the key's RSA, so a key whose RSA method sends them
// elsewhere (a token) serves exactly as a software key does.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rsa.h>

#include <climits>
#include <cstring>

#include "pki/keys.h"

namespace {

typedef int rsa_op(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int padding);

struct RawOp {
  uint32_t handle_type;
  rsa_op *op;
  bool encrypt;  // output is key-size bytes; failure 5063 (else 5064)
};

const RawOp kPrivateEncrypt = {XH_PRIVATE_KEY, RSA_private_encrypt, true};
const RawOp kPrivateDecrypt = {XH_PRIVATE_KEY, RSA_private_decrypt, false};
const RawOp kPublicEncrypt = {XH_PUBLIC_KEY, RSA_public_encrypt, true};
const RawOp kPublicDecrypt = {XH_PUBLIC_KEY, RSA_public_decrypt, false};

// Hands the work buffer to out, or copies it into the caller's buffer.
xrc deliver(uint8_t *work, uint32_t size, uint32_t n, XBlob *out) {
  if (!out->data) {
    out->data = work;
    out->length = n;
    return XRC_OK;
  }
  xrc rc = XRC_OK;
  if (out->length < n) {
    rc = XRC_BUFFER_TOO_SMALL;
  } else {
    memcpy(out->data, work, n);
  }
  out->length = n;
  zmxCryptFreeSecret(work, size);
  return rc;
}

xrc raw_rsa(const RawOp &op, XHandle *key, const uint8_t *data, uint32_t length, XBlob *out) {
  ENSURE(key && key->object, XRC_BAD_ARG);
  ENSURE(key->type == op.handle_type, XRC_WRONG_TYPE);
  ENSURE(out, XRC_BAD_ARG);
  ENSURE(data || !length, XRC_BAD_ARG);
  ENSURE(length <= INT_MAX, XRC_BAD_ARG);
  RSA *rsa = op.handle_type == XH_PRIVATE_KEY ? zmx_private_rsa(key)
                                              : zmx_pkey_rsa(static_cast<EVP_PKEY *>(key->object));
  ENSURE(rsa, XRC_BAD_KEY);
  int32_t size = zmCryptKeySize(key);
  ENSURE(size > 0, XRC_BAD_KEY);
  auto *work = static_cast<uint8_t *>(zmxCryptMalloc(static_cast<uint32_t>(size)));
  ENSURE(work, XRC_NO_MEMORY);
  int n = op.op(static_cast<int>(length), data, work, rsa, RSA_PKCS1_PADDING);
  if (n < 0 || n > size) {
    zmxCryptFreeSecret(work, static_cast<size_t>(size));
    return op.encrypt ? XRC_ENCRYPT_FAILED : XRC_DECRYPT_FAILED;
  }
  uint32_t produced = op.encrypt ? static_cast<uint32_t>(size) : static_cast<uint32_t>(n);
  return deliver(work, static_cast<uint32_t>(size), produced, out);
}

}  // namespace

EVP_PKEY *zmx_key_pkey(XHandle *key) {
  if (!key || !key->object) return nullptr;
  if (key->type != XH_PRIVATE_KEY && key->type != XH_PUBLIC_KEY) return nullptr;
  return static_cast<EVP_PKEY *>(key->object);
}

RSA *zmx_pkey_rsa(const EVP_PKEY *pkey) {
  if (!pkey || EVP_PKEY_get_base_id(pkey) != EVP_PKEY_RSA) return nullptr;
  // The legacy RSA calls take a non-const key; they change only its caches.
  return const_cast<RSA *>(EVP_PKEY_get0_RSA(pkey));
}

xrc zmCryptPrivateEncrypt(XHandle *key, const uint8_t *data, uint32_t length, uint32_t,
                          XBlob *out) {
  return raw_rsa(kPrivateEncrypt, key, data, length, out);
}

xrc zmCryptPrivateDecrypt(XHandle *key, const uint8_t *data, uint32_t length, uint32_t,
                          XBlob *out) {
  return raw_rsa(kPrivateDecrypt, key, data, length, out);
}

xrc zmCryptPublicEncrypt(XHandle *key, const uint8_t *data, uint32_t length, uint32_t, XBlob *out) {
  return raw_rsa(kPublicEncrypt, key, data, length, out);
}

xrc zmCryptPublicDecrypt(XHandle *key, const uint8_t *data, uint32_t length, uint32_t, XBlob *out) {
  return raw_rsa(kPublicDecrypt, key, data, length, out);
}

int32_t zmCryptKeySize(XHandle *key) {
  return key && key->object ? EVP_PKEY_get_size(static_cast<EVP_PKEY *>(key->object)) : 0;
}

int32_t zmCryptKeyType(XHandle *key) {
  return key && key->object ? EVP_PKEY_get_base_id(static_cast<EVP_PKEY *>(key->object)) : 0;
}
