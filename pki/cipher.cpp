// Symmetric key handles and their messages in Init, Update and Final steps.
#include "pki/cipher.h"
#include "pki/libctx.h"

#include <openssl/crypto.h>

#include <climits>
#include <cstring>

namespace {

struct SymAlg {
  const char *cbc, *ecb;  // the library's cipher names; null: not offered
  uint32_t keyLength, ivLength;
  bool stream;  // ignores the mode bits
};

// Indexed by the algorithm number.
const SymAlg kAlgs[] = {
    {"DES-CBC", "DES-ECB", 8, 8, false},
    {"DES-CBC", "DES-ECB", 8, 8, false},
    {"DES-EDE3-CBC", "DES-EDE3", 24, 8, false},
    {nullptr, nullptr, 0, 0, false},
    {"RC4", "RC4", 16, 0, true},
    {"AES-128-CBC", "AES-128-ECB", 16, 16, false},
    {"AES-192-CBC", "AES-192-ECB", 24, 16, false},
    {"AES-256-CBC", "AES-256-ECB", 32, 16, false},
};
constexpr uint32_t kAlgCount = sizeof(kAlgs) / sizeof(kAlgs[0]);

// The cipher of an algorithm and mode, fetched for the new key.
xrc fetch_cipher(uint32_t alg, uint32_t flags, const SymAlg **row, EVP_CIPHER **out) {
  ENSURE(alg < kAlgCount, XRC_BAD_ARG);
  const SymAlg &a = kAlgs[alg];
  ENSURE(a.cbc, XRC_NOT_SUPPORTED);
  uint32_t mode = flags & XSYM_MODE_MASK;
  ENSURE(a.stream || mode != XSYM_MODE_MASK, XRC_BAD_ARG);
  EVP_CIPHER *c = EVP_CIPHER_fetch(zmx_work_libctx(), mode == XSYM_MODE_ECB ? a.ecb : a.cbc, nullptr);
  ENSURE(c, XRC_NOT_SUPPORTED);
  if (EVP_CIPHER_get_key_length(c) != static_cast<int>(a.keyLength) ||
      EVP_CIPHER_get_block_size(c) < 1 || EVP_CIPHER_get_block_size(c) > int{kSymMaxBlock}) {
    EVP_CIPHER_free(c);
    return XRC_NOT_SUPPORTED;
  }
  *row = &a;
  *out = c;
  return XRC_OK;
}

XSymKey *sym_of(XHandle *h) { return static_cast<XSymKey *>(h->object); }

xrc check_key(XHandle *h) {
  ENSURE(h && h->object, XRC_BAD_ARG);
  ENSURE(h->type == XH_SYMKEY, XRC_WRONG_TYPE);
  return XRC_OK;
}

// The key of a step within a message of the given direction.
xrc message_key(XHandle *h, bool encrypt, XSymKey **out) {
  TRY(check_key(h));
  XSymKey *k = sym_of(h);
  ENSURE(k->state == (encrypt ? XSYM_ENCRYPTING : XSYM_DECRYPTING), XRC_BAD_ARG);
  *out = k;
  return XRC_OK;
}

xrc step_failed(bool encrypt) { return encrypt ? XRC_ENCRYPT_FAILED : XRC_DECRYPT_FAILED; }

// A decryption with padding keeps a last full block back for Final.
bool holds_last_block(const XSymKey *k) {
  return k->block > 1 && k->state == XSYM_DECRYPTING && !k->noPadding;
}

// What the context holds back after n more input bytes.
uint32_t held_after(const XSymKey *k, size_t n) {
  if (k->block == 1) return 0;
  size_t total = k->held + n;  // same remainder as the whole message so far
  auto r = static_cast<uint32_t>(total % k->block);
  if (r == 0 && total > 0 && holds_last_block(k)) return k->block;
  return r;
}

void end_message(XSymKey *k) {
  k->state = XSYM_IDLE;
  k->held = 0;
}

bool overlaps(const uint8_t *a, size_t an, const uint8_t *b, size_t bn) {
  auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return an && bn && x < y + bn && y < x + an;
}

// One library update; inputs beyond an int go in slices.
bool cipher_update(EVP_CIPHER_CTX *ctx, const uint8_t *in, size_t n, uint8_t *out,
                   size_t *written) {
  constexpr size_t kSlice = size_t{1} << 30;
  size_t total = 0;
  while (n) {
    size_t take = n < kSlice ? n : kSlice;
    int w = 0;
    if (EVP_CipherUpdate(ctx, out + total, &w, in, static_cast<int>(take)) != 1 || w < 0)
      return false;
    total += static_cast<size_t>(w);
    in += take;
    n -= take;
  }
  *written = total;
  return true;
}

xrc sym_init(XHandle *h, bool encrypt, const uint8_t *iv, uint32_t flags) {
  TRY(check_key(h));
  XSymKey *k = sym_of(h);
  end_message(k);
  // Later messages set the same context up again without a new cipher
  // object: only the key schedule and the IV are made anew, and the padding
  // choice stays as the last Init left it.
  bool fresh = !k->primed, noPadding = (flags & XSYM_NO_PADDING) != 0;
  if (EVP_CipherInit_ex(k->ctx, fresh ? k->cipher : nullptr, nullptr, k->key, iv ? iv : k->iv,
                        encrypt ? 1 : 0) != 1 ||
      ((fresh || noPadding != k->noPadding) &&
       EVP_CIPHER_CTX_set_padding(k->ctx, noPadding ? 0 : 1) != 1)) {
    k->primed = false;
    return step_failed(encrypt);
  }
  k->primed = true;
  k->noPadding = noPadding;
  k->state = encrypt ? XSYM_ENCRYPTING : XSYM_DECRYPTING;
  return XRC_OK;
}

// Final on a copy of the context, kept only when its output fits: a padded
// decryption tells its length only once the last block is open.
xrc trial_final(XSymKey *k, uint8_t *out, size_t room, uint32_t *written) {
  EVP_CIPHER_CTX *t = EVP_CIPHER_CTX_new();
  ENSURE(t, XRC_NO_MEMORY);
  if (EVP_CIPHER_CTX_copy(t, k->ctx) != 1) {
    EVP_CIPHER_CTX_free(t);
    return XRC_NO_MEMORY;
  }
  uint8_t buf[kSymMaxBlock];
  int w = 0;
  xrc rc = XRC_OK;
  if (EVP_CipherFinal_ex(t, buf, &w) != 1 || w < 0) {
    rc = XRC_DECRYPT_FAILED;
  } else if (static_cast<size_t>(w) > room) {
    rc = XRC_BAD_ARG;  // the message stays where it was
  } else {
    memcpy(out, buf, static_cast<size_t>(w));
    *written = static_cast<uint32_t>(w);
  }
  kv_wipe(buf, sizeof(buf));
  if (rc == XRC_BAD_ARG) {
    EVP_CIPHER_CTX_free(t);
    return rc;
  }
  EVP_CIPHER_CTX_free(k->ctx);
  k->ctx = t;
  end_message(k);
  return rc;
}

}  // namespace

void zmx_symkey_free(XSymKey *k) {
  if (!k) return;
  EVP_CIPHER_CTX_free(k->ctx);  // the library wipes its key schedule
  EVP_CIPHER_free(k->cipher);
  zmxCryptFreeSecret(k, sizeof(*k));
}

xrc zmxCryptGenerateKey(uint32_t alg, const char *password, const uint8_t *salt,
                        uint32_t saltLength, uint32_t iterations, uint32_t flags, XHandle **out) {
  ENSURE(out, XRC_BAD_ARG);
  zmCryptLibraryInit();
  auto *k = static_cast<XSymKey *>(zmxCryptMalloc(sizeof(XSymKey)));
  ENSURE(k, XRC_NO_MEMORY);
  memset(k, 0, sizeof(*k));
  const SymAlg *row = nullptr;
  xrc rc = fetch_cipher(alg, flags, &row, &k->cipher);
  if (rc == XRC_OK && !(k->ctx = EVP_CIPHER_CTX_new())) rc = XRC_NO_MEMORY;
  if (rc == XRC_OK)
    rc = zmxCryptDeriveKey(password, kSymPasswordString, salt, saltLength, iterations, flags,
                           k->key, row->keyLength, k->iv, row->ivLength);
  if (rc == XRC_OK) {
    k->keyLength = row->keyLength;
    k->ivLength = row->ivLength;
    k->block = static_cast<uint32_t>(EVP_CIPHER_get_block_size(k->cipher));
    XHandle *h = nullptr;
    rc = zmCryptNewHandle(&h, XH_SYMKEY, k, nullptr, nullptr);
    if (rc == XRC_OK) {
      *out = h;
      return XRC_OK;
    }
  }
  zmx_symkey_free(k);
  return rc;
}

xrc zmx_sym_init(XHandle *key, bool encrypt, const uint8_t *iv, size_t ivLength, uint32_t flags) {
  TRY(check_key(key));
  ENSURE(!iv || ivLength >= sym_of(key)->ivLength, XRC_BAD_ARG);
  return sym_init(key, encrypt, iv, flags);
}

xrc zmx_sym_update_size(XHandle *key, bool encrypt, size_t n, size_t *count) {
  XSymKey *k = nullptr;
  TRY(message_key(key, encrypt, &k));
  *count = k->held + n - held_after(k, n);
  return XRC_OK;
}

xrc zmx_sym_update(XHandle *key, bool encrypt, const uint8_t *in, size_t n, uint8_t *out,
                   size_t room, uint32_t *written) {
  size_t want = 0;
  TRY(zmx_sym_update_size(key, encrypt, n, &want));
  ENSURE(written && (in || !n) && (out || !room), XRC_BAD_ARG);
  ENSURE(want <= room && want <= UINT32_MAX, XRC_BAD_ARG);
  XSymKey *k = sym_of(key);
  // The library may write up to one block more than the input; with less
  // room, or when input and output overlap, the step goes through a buffer.
  size_t bound = n + k->block;
  bool direct = room >= bound && !overlaps(in, n, out, bound);
  uint8_t stack[512];
  uint8_t *buf = direct ? out : stack;
  if (!direct && bound > sizeof(stack)) {
    ENSURE(bound <= UINT32_MAX, XRC_NO_MEMORY);
    buf = static_cast<uint8_t *>(zmxCryptMalloc(static_cast<uint32_t>(bound)));
    ENSURE(buf, XRC_NO_MEMORY);
  }
  size_t got = 0;
  xrc rc = cipher_update(k->ctx, in, n, buf, &got) && got == want ? XRC_OK : step_failed(encrypt);
  if (rc == XRC_OK && !direct && got) memcpy(out, buf, got);
  if (!direct) kv_wipe(buf, bound);  // may hold plaintext
  if (buf != out && buf != stack) zmxCryptFree(buf);
  if (rc != XRC_OK) {
    end_message(k);
    return rc;
  }
  k->held = held_after(k, n);
  *written = static_cast<uint32_t>(got);
  return XRC_OK;
}

xrc zmx_sym_final(XHandle *key, bool encrypt, uint8_t *out, size_t room, uint32_t *written,
                  uint32_t flags) {
  XSymKey *k = nullptr;
  TRY(message_key(key, encrypt, &k));
  ENSURE(written && (out || !room), XRC_BAD_ARG);
  uint32_t partial = k->block > 1 ? k->held % k->block : 0;
  ENSURE(!partial || !((flags & XSYM_NO_PADDING) || k->noPadding), XRC_BAD_ARG);
  bool padded = k->block > 1 && !k->noPadding;
  // An encryption knows its last output in advance; a padded decryption
  // writes up to one block less than a block.
  size_t most = !padded ? 0 : encrypt ? k->block : k->block - 1;
  if (padded && encrypt) ENSURE(room >= most, XRC_BAD_ARG);
  if (room < most) return trial_final(k, out, room, written);
  uint8_t buf[kSymMaxBlock * 2];
  int w = 0;
  bool ok = EVP_CipherFinal_ex(k->ctx, buf, &w) == 1 && w >= 0 && static_cast<size_t>(w) <= most;
  if (ok && w) memcpy(out, buf, static_cast<size_t>(w));
  kv_wipe(buf, sizeof(buf));
  end_message(k);
  ENSURE(ok, step_failed(encrypt));
  *written = static_cast<uint32_t>(w);
  return XRC_OK;
}

xrc zmxCryptEncryptInit(XHandle *key, const uint8_t *iv, uint32_t flags) {
  return sym_init(key, true, iv, flags);
}

xrc zmxCryptDecryptInit(XHandle *key, const uint8_t *iv, uint32_t flags) {
  return sym_init(key, false, iv, flags);
}

// The callers of these give the input length plus one block of output.
xrc zmxCryptEncryptUpdate(XHandle *key, const uint8_t *input, uint32_t inputLength, uint8_t *output,
                          uint32_t *outputLength) {
  return zmx_sym_update(key, true, input, inputLength, output, size_t{inputLength} + kSymMaxBlock,
                        outputLength);
}

xrc zmxCryptDecryptUpdate(XHandle *key, const uint8_t *input, uint32_t inputLength, uint8_t *output,
                          uint32_t *outputLength) {
  return zmx_sym_update(key, false, input, inputLength, output, size_t{inputLength} + kSymMaxBlock,
                        outputLength);
}

xrc zmxCryptEncryptFinal(XHandle *key, uint8_t *output, uint32_t *outputLength, uint32_t flags) {
  return zmx_sym_final(key, true, output, kSymMaxBlock, outputLength, flags);
}

xrc zmxCryptDecryptFinal(XHandle *key, uint8_t *output, uint32_t *outputLength, uint32_t flags) {
  return zmx_sym_final(key, false, output, kSymMaxBlock, outputLength, flags);
}
