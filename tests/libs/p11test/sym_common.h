// Shared by the emulated symmetric features (sym_ciphers.cpp, sym_wrap.cpp):
// OpenSSL ciphers in a library context of the module's own (the legacy
// provider for DES and RC4), and attribute reads from the forwarded module.
#pragma once
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "p11test.h"

using p11t_bytes = std::vector<uint8_t>;

// The cipher a mechanism runs with a key of keyLength bytes: block size, IV
// length (0 for none), whether it pads; the caller frees the cipher. False
// for mechanisms not emulated and key lengths they do not take.
struct p11t_cipher {
  EVP_CIPHER *cipher;
  size_t block, ivLength;
  bool pads;
};
bool p11t_cipher_of(CK_MECHANISM_TYPE m, size_t keyLength, p11t_cipher *out);
// True for the nine ECB, CBC and CBC-with-padding mechanisms of DES, DES3
// and AES.
bool p11t_block_mechanism(CK_MECHANISM_TYPE m);
// The key type a mechanism needs (CKK_DES3 accepts DES2 keys too).
CK_KEY_TYPE p11t_mechanism_key_type(CK_MECHANISM_TYPE m);
// The library context (made on first use, released by p11t_crypto_release).
OSSL_LIB_CTX *p11t_crypto();
void p11t_crypto_release();

// A new cipher context keyed for m with key and the mechanism's IV; the
// PKCS#11 value that refuses them otherwise (parameter, key size).
CK_RV p11t_cipher_start(const CK_MECHANISM *m, const p11t_bytes &key, bool encrypt,
                        EVP_CIPHER_CTX **out);
// One whole encryption or decryption of in.
CK_RV p11t_cipher_once(const CK_MECHANISM *m, const p11t_bytes &key, bool encrypt,
                       const uint8_t *in, size_t n, p11t_bytes *out);

// Attribute reads from the forwarded module (no fault injection).
CK_RV p11t_get_bytes(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE t, p11t_bytes *out);
CK_RV p11t_get_ulong(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE t, CK_ULONG *out);
CK_RV p11t_get_bool(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE t, bool *out);
// The value of a secret key whose usage attribute (CKA_ENCRYPT, CKA_WRAP..)
// is true and whose key type suits m: CKR_KEY_HANDLE_INVALID for no key,
// CKR_KEY_TYPE_INCONSISTENT, CKR_KEY_FUNCTION_NOT_PERMITTED.
CK_RV p11t_usable_key(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE o, CK_MECHANISM_TYPE m,
                      CK_ATTRIBUTE_TYPE usage, p11t_bytes *value);
// Wipes and empties.
void p11t_wipe(p11t_bytes *b);
