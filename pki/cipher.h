// Password-based symmetric keys (handle type 10): key and IV derivation, and
// messages in Init, Update and Final steps.
#pragma once
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>

#include "pki/xhandle.h"

// Flags of zmxCryptGenerateKey: mode, derivation method, hash index.
enum : uint32_t {
  XSYM_MODE_MASK = 0x30,
  XSYM_MODE_ECB = 0x10,
  XSYM_KDF_MASK = 0xF00,
  XSYM_KDF_PBKDF2 = 0x000,
  XSYM_KDF_DIGEST = 0x100,
  XSYM_KDF_PBKDF2_ALT = 0x200,
};
// Flags of the Init and Final steps.
enum : uint32_t { XSYM_NO_PADDING = 0x1 };

// Largest key, IV and block of the algorithm table.
constexpr uint32_t kSymMaxKey = 32;
constexpr uint32_t kSymMaxIv = 16;
constexpr uint32_t kSymMaxBlock = 16;
// Derivation output up to this size uses a stack buffer.
constexpr uint32_t kSymKdfStack = 1024;

// Where a key's message stands.
enum XSymState : uint32_t { XSYM_IDLE = 0, XSYM_ENCRYPTING = 1, XSYM_DECRYPTING = 2 };

struct XSymKey {
  EVP_CIPHER_CTX *ctx;
  EVP_CIPHER *cipher;
  uint8_t key[kSymMaxKey];
  uint32_t keyLength;
  uint8_t iv[kSymMaxIv];
  uint32_t ivLength;
  uint32_t block;  // 1 for a stream cipher
  // Message state: the direction, the padding choice of the last Init (the
  // context keeps it between messages), and how many input bytes the
  // context holds back (a partial block; a decryption with padding also
  // holds a last full block until Final).
  uint32_t state;
  uint32_t held;
  bool noPadding;
  bool primed;  // the context has been set up with the cipher once
};

// Key handles.
xrc zmxCryptGenerateKey(uint32_t alg, const char *password, const uint8_t *salt,
                        uint32_t saltLength, uint32_t iterations, uint32_t flags, XHandle **out);
// Wipes the key bytes and releases the object (type-10 release).
void zmx_symkey_free(XSymKey *k);

// Derivation. A password length of 0xFFFFFFFF means its string length.
constexpr uint32_t kSymPasswordString = 0xFFFFFFFF;
xrc zmxCryptDeriveKey(const char *password, uint32_t passwordLength, const uint8_t *salt,
                      uint32_t saltLength, uint32_t iterations, uint32_t flags, uint8_t *key,
                      uint32_t keyLength, uint8_t *iv, uint32_t ivLength);
xrc zmxCryptDeriveKeyPBKDF2(const char *password, uint32_t passwordLength, const uint8_t *salt,
                            uint32_t saltLength, uint32_t iterations, uint8_t *key,
                            int32_t keyLength, uint8_t *iv, int32_t ivLength);
xrc zmxCryptDeriveKeyByDigest(const EVP_MD *digest, const char *password, int32_t passwordLength,
                              const uint8_t *salt, int32_t saltLength, uint32_t iterations,
                              uint8_t *key, int32_t keyLength, uint8_t *iv, int32_t ivLength);
// PBKDF2 with any HMAC digest into out (n bytes), for the cores above.
xrc zmx_pbkdf2(const EVP_MD *md, const char *password, size_t passwordLength, const uint8_t *salt,
               size_t saltLength, uint32_t iterations, uint8_t *out, size_t n);

// Message steps as the engine's callers see them: the output holds the input
// length plus one block (Update) or one block (Final).
xrc zmxCryptEncryptInit(XHandle *key, const uint8_t *iv, uint32_t flags);
xrc zmxCryptDecryptInit(XHandle *key, const uint8_t *iv, uint32_t flags);
xrc zmxCryptEncryptUpdate(XHandle *key, const uint8_t *input, uint32_t inputLength, uint8_t *output,
                          uint32_t *outputLength);
xrc zmxCryptDecryptUpdate(XHandle *key, const uint8_t *input, uint32_t inputLength, uint8_t *output,
                          uint32_t *outputLength);
xrc zmxCryptEncryptFinal(XHandle *key, uint8_t *output, uint32_t *outputLength, uint32_t flags);
xrc zmxCryptDecryptFinal(XHandle *key, uint8_t *output, uint32_t *outputLength, uint32_t flags);

// The same steps with the sizes checked, behind the native methods.
// Init: a given IV shorter than the key's IV length gives 5005.
// Update and Final: room is what the output can take; when the step would
// write more, 5005 and nothing is written or consumed (the message goes on).
// Input and output may overlap. A step in the other direction than the
// message's Init, or outside a message, gives 5005.
xrc zmx_sym_init(XHandle *key, bool encrypt, const uint8_t *iv, size_t ivLength, uint32_t flags);
xrc zmx_sym_update(XHandle *key, bool encrypt, const uint8_t *in, size_t n, uint8_t *out,
                   size_t room, uint32_t *written);
xrc zmx_sym_final(XHandle *key, bool encrypt, uint8_t *out, size_t room, uint32_t *written,
                  uint32_t flags);
// Bytes an Update of n input bytes writes now (5005 outside a message).
xrc zmx_sym_update_size(XHandle *key, bool encrypt, size_t n, size_t *count);
