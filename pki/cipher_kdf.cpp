// Key and IV derivation from passwords: PBKDF2 with HMAC-SHA-1 and the
// iterated digest (PKCS#5 PBKDF1 with any digest).
#include <openssl/crypto.h>

#include <climits>
#include <cstring>

#include "pki/cipher.h"
#include "pki/digest.h"

namespace {

// The library counts iterations in an int; 0 acts as 1.
xrc iteration_count(uint32_t iterations, int *count) {
  // A larger count is refused rather than cast, since it would turn negative as an int.
  ENSURE(iterations <= INT_MAX, XRC_BAD_ARG);
  *count = iterations ? static_cast<int>(iterations) : 1;
  return XRC_OK;
}

// A null pointer passes only with a length of 0, so a caller can ask for a key without an IV or
// the reverse. Negative lengths stop here, before the callers widen them to size_t.
xrc check_outputs(const uint8_t *key, int32_t keyLength, const uint8_t *iv, int32_t ivLength) {
  ENSURE(keyLength >= 0 && ivLength >= 0, XRC_BAD_ARG);
  ENSURE((key || !keyLength) && (iv || !ivLength), XRC_BAD_ARG);
  return XRC_OK;
}

// Hands the first bytes of the work buffer to the key, the next to the IV.
void split(const uint8_t *work, uint8_t *key, size_t keyLength, uint8_t *iv, size_t ivLength) {
  // The length tests keep memcpy away from a null pointer, which check_outputs lets through when
  // the length is 0.
  if (keyLength) memcpy(key, work, keyLength);
  if (ivLength) memcpy(iv, work + keyLength, ivLength);
}

}  // namespace

xrc zmx_pbkdf2(const EVP_MD *md, const char *password, size_t passwordLength, const uint8_t *salt,
               size_t saltLength, uint32_t iterations, uint8_t *out, size_t n) {
  ENSURE(md && (password || !passwordLength) && (salt || !saltLength), XRC_BAD_ARG);
  ENSURE(passwordLength <= INT_MAX && saltLength <= INT_MAX && n <= INT_MAX, XRC_BAD_ARG);
  int count = 0;
  TRY(iteration_count(iterations, &count));
  // Asking for no output succeeds without running the derivation, but only after the arguments
  // have passed their checks.
  if (n == 0) return XRC_OK;
  // Gives the library a valid address when the salt is null. Its length is 0 then, so the byte
  // never enters the derivation.
  static const uint8_t kNone[1] = {0};
  OSSL_OK(PKCS5_PBKDF2_HMAC(password ? password : "", static_cast<int>(passwordLength),
                            salt ? salt : kNone, static_cast<int>(saltLength), count, md,
                            static_cast<int>(n), out),
          XRC_GENERAL);
  return XRC_OK;
}

xrc zmxCryptDeriveKeyPBKDF2(const char *password, uint32_t passwordLength, const uint8_t *salt,
                            uint32_t saltLength, uint32_t iterations, uint8_t *key,
                            int32_t keyLength, uint8_t *iv, int32_t ivLength) {
  TRY(check_outputs(key, keyLength, iv, ivLength));
  const EVP_MD *sha1 = zmx_hash_md(2);
  ENSURE(sha1, XRC_NOT_SUPPORTED);
  // Key and IV come from one PBKDF2 run, the key first. For AES-256-CBC that is 32 + 16 = 48
  // bytes: bytes 0 to 31 become the key, 32 to 47 the IV. Changing the order or either length
  // changes the IV derived from the same password.
  size_t n = static_cast<size_t>(keyLength) + static_cast<size_t>(ivLength);
  uint8_t stack[kSymKdfStack];
  uint8_t *work = stack;
  if (n > sizeof(stack)) {
    // Two int32_t lengths can add up to more than INT_MAX. Testing only here is enough, as a
    // smaller n fits the stack buffer.
    ENSURE(n <= INT_MAX, XRC_BAD_ARG);
    work = static_cast<uint8_t *>(zmxCryptMalloc(static_cast<uint32_t>(n)));
    ENSURE(work, XRC_NO_MEMORY);
  }
  xrc rc = zmx_pbkdf2(sha1, password, passwordLength, salt, saltLength, iterations, work, n);
  // The caller's buffers are written only on success, and the work buffer is wiped on both
  // outcomes before it is released.
  if (rc == XRC_OK) split(work, key, keyLength, iv, ivLength);
  kv_wipe(work, n);
  if (work != stack) zmxCryptFree(work);
  return rc;
}

xrc zmxCryptDeriveKeyByDigest(const EVP_MD *digest, const char *password, int32_t passwordLength,
                              const uint8_t *salt, int32_t saltLength, uint32_t iterations,
                              uint8_t *key, int32_t keyLength, uint8_t *iv, int32_t ivLength) {
  ENSURE(digest && passwordLength >= 0 && saltLength >= 0, XRC_BAD_ARG);
  ENSURE((password || !passwordLength) && (salt || !saltLength), XRC_BAD_ARG);
  TRY(check_outputs(key, keyLength, iv, ivLength));
  int count = 0;
  TRY(iteration_count(iterations, &count));
  int size = EVP_MD_get_size(digest);
  // Key and IV must both fit in a single digest, because this method has no way to stretch its
  // output. With SHA-256 (32 bytes) a 16-byte key and a 16-byte IV just fit; with SHA-1 (20 bytes)
  // the same request gives XRC_BAD_ARG. The sum is taken in 64 bits so that two large lengths
  // can't overflow.
  ENSURE(size > 0 && static_cast<int64_t>(keyLength) + ivLength <= size, XRC_BAD_ARG);

  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  ENSURE(ctx, XRC_NO_MEMORY);
  uint8_t d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // D = H(password || salt), then D = H(D) for each further iteration.
  bool ok = EVP_DigestInit_ex(ctx, digest, nullptr) == 1 &&
            EVP_DigestUpdate(ctx, password, static_cast<size_t>(passwordLength)) == 1 &&
            EVP_DigestUpdate(ctx, salt, static_cast<size_t>(saltLength)) == 1 &&
            EVP_DigestFinal_ex(ctx, d, &n) == 1;
  // Starts at 1 because the hash of password and salt is already the first iteration: a count of 3
  // runs this loop twice, and counts of 0 and 1 both skip it.
  for (int i = 1; ok && i < count; i++)
    ok = EVP_DigestInit_ex(ctx, digest, nullptr) == 1 && EVP_DigestUpdate(ctx, d, n) == 1 &&
         EVP_DigestFinal_ex(ctx, d, &n) == 1;
  EVP_MD_CTX_free(ctx);
  if (ok) split(d, key, keyLength, iv, ivLength);
  kv_wipe(d, sizeof(d));
  return ok ? XRC_OK : XRC_GENERAL;
}

xrc zmxCryptDeriveKey(const char *password, uint32_t passwordLength, const uint8_t *salt,
                      uint32_t saltLength, uint32_t iterations, uint32_t flags, uint8_t *key,
                      uint32_t keyLength, uint8_t *iv, uint32_t ivLength) {
  // Must come before the strlen below: a null password passed with kSymPasswordString would
  // otherwise be dereferenced.
  if (!password) passwordLength = 0;  // a null password counts as empty
  if (passwordLength == kSymPasswordString)
    passwordLength = static_cast<uint32_t>(strlen(password));
  // The cores take signed lengths, so the range is checked before the casts.
  ENSURE(keyLength <= INT_MAX && ivLength <= INT_MAX, XRC_BAD_ARG);
  auto kl = static_cast<int32_t>(keyLength), il = static_cast<int32_t>(ivLength);
  // Both PBKDF2 values lead to the same derivation, which ignores the hash index in the flags.
  // Just the digest method uses it.
  switch (flags & XSYM_KDF_MASK) {
    case XSYM_KDF_PBKDF2:
    case XSYM_KDF_PBKDF2_ALT:
      return zmxCryptDeriveKeyPBKDF2(password, passwordLength, salt, saltLength, iterations, key,
                                     kl, iv, il);
    case XSYM_KDF_DIGEST: {
      // A hash index without a table entry is a bad argument; a known one whose digest can't be
      // had is reported as not supported.
      ENSURE(zmx_hash_info(flags), XRC_BAD_ARG);
      const EVP_MD *md = zmx_hash_md(flags);
      ENSURE(md, XRC_NOT_SUPPORTED);
      // Needed for the int32_t casts below. The PBKDF2 branch leaves this check to zmx_pbkdf2.
      ENSURE(passwordLength <= INT_MAX && saltLength <= INT_MAX, XRC_BAD_ARG);
      return zmxCryptDeriveKeyByDigest(md, password, static_cast<int32_t>(passwordLength), salt,
                                       static_cast<int32_t>(saltLength), iterations, key, kl, iv,
                                       il);
    }
    default:
      return XRC_BAD_ARG;
  }
}
