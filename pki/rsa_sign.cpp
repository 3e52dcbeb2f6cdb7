// Raw PKCS#1 v1.5 signing and verifying of digests, with or without a
// DigestInfo, through the key handle's own operations.
#include <openssl/crypto.h>

#include <cstring>

#include "pki/digest.h"
#include "pki/keys.h"

namespace {

const XKeyOps *ops_of(XHandle *key) { return static_cast<const XKeyOps *>(key->ext); }

// The digest to sign or to expect: computed from the message, or the data
// itself, which must then be a digest of the indexed size.
xrc digest_value(uint32_t flags, const uint8_t *data, uint32_t length, uint8_t *md, uint32_t *n) {
  uint32_t hash = flags & XHASH_INDEX_MASK;
  ENSURE(data || !length, XRC_BAD_ARG);
  if (flags & XSIGN_DIGEST_DATA) return zmx_digest_once(hash, data, length, md, n);
  ENSURE(zmx_hash_md(hash), XRC_NOT_SUPPORTED);
  ENSURE(length == zmx_hash_info(hash)->size, XRC_BAD_ARG);
  memcpy(md, data, length);
  *n = length;
  return XRC_OK;
}

// The value that goes through the RSA operation: the digest itself, or its
// DigestInfo in *owned (key size + 1 bytes; the caller frees it).
xrc padded_input(XHandle *key, uint32_t flags, const uint8_t *md, uint32_t n, uint8_t **owned,
                 const uint8_t **value, uint32_t *len) {
  *owned = nullptr;
  if (flags & XSIGN_NO_DIGESTINFO) {
    *value = md;
    *len = n;
    return XRC_OK;
  }
  auto cap = static_cast<uint32_t>(ops_of(key)->size(key)) + 1;
  auto *buf = static_cast<uint8_t *>(zmxCryptMalloc(cap));
  ENSURE(buf, XRC_NO_MEMORY);
  xrc rc = zmx_digest_info(flags & XHASH_INDEX_MASK, md, n, buf, cap, len);
  if (rc != XRC_OK) {
    zmxCryptFree(buf);
    return rc;
  }
  *owned = buf;
  *value = buf;
  return XRC_OK;
}

// What the RSA operation signs, or what it must recover: the digest (given or
// computed, md holds it), wrapped in a DigestInfo in *owned unless the flags
// say otherwise. The caller frees *owned.
xrc rsa_input(XHandle *key, uint32_t flags, const uint8_t *data, uint32_t length, uint8_t *md,
              uint8_t **owned, const uint8_t **value, uint32_t *len) {
  *owned = nullptr;
  uint32_t n = 0;
  TRY(digest_value(flags, data, length, md, &n));
  return padded_input(key, flags, md, n, owned, value, len);
}

}  // namespace

xrc zmxCryptPureSign(XHandle *privateKey, const uint8_t *data, uint32_t length, uint32_t flags,
                     XBlob *out) {
  ENSURE(privateKey && privateKey->object, XRC_BAD_ARG);
  ENSURE(privateKey->type == XH_PRIVATE_KEY, XRC_WRONG_TYPE);
  ENSURE(out, XRC_BAD_ARG);
  zmCryptLibraryInit();
  ENSURE(zmx_hash_info(flags), XRC_BAD_ARG);
  const XKeyOps *ops = ops_of(privateKey);
  ENSURE(ops && ops->encrypt && ops->size, XRC_NOT_SUPPORTED);
  uint8_t md[kDigestBufferSize];
  uint8_t *owned = nullptr;
  const uint8_t *value = nullptr;
  uint32_t len = 0;
  TRY(rsa_input(privateKey, flags, data, length, md, &owned, &value, &len));
  xrc rc = ops->encrypt(privateKey, value, len, 0, out);
  zmxCryptFree(owned);
  return rc;
}

xrc zmxCryptPureVerify(XHandle *publicKey, const uint8_t *sig, uint32_t sigLength,
                       const uint8_t *data, uint32_t length, uint32_t flags) {
  ENSURE(publicKey && publicKey->object, XRC_BAD_ARG);
  ENSURE(publicKey->type == XH_PUBLIC_KEY, XRC_WRONG_TYPE);
  ENSURE(zmx_hash_info(flags), XRC_BAD_ARG);
  const XKeyOps *ops = ops_of(publicKey);
  ENSURE(ops && ops->decrypt && ops->size, XRC_NOT_SUPPORTED);
  auto size = static_cast<uint32_t>(ops->size(publicKey));
  // A signature whose leading zero byte was dropped is one byte short.
  ENSURE(sig && size && (sigLength == size || sigLength + 1 == size), XRC_BAD_ARG);
  uint8_t md[kDigestBufferSize];
  uint8_t *owned = nullptr;
  const uint8_t *expected = nullptr;
  uint32_t len = 0;
  TRY(rsa_input(publicKey, flags, data, length, md, &owned, &expected, &len));
  XBlob got = {0, nullptr};
  xrc rc = ops->decrypt(publicKey, sig, sigLength, 0, &got);
  if (rc == XRC_DECRYPT_FAILED) rc = XRC_RECOVER_FAILED;
  if (rc == XRC_OK && (got.length != len || CRYPTO_memcmp(got.data, expected, len) != 0))
    rc = XRC_VERIFY_FAILED;
  zmxCryptFreeBlob(&got);
  zmxCryptFree(owned);
  return rc;
}
