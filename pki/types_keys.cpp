// Type tables of private keys (6) and public keys (7).
// RSA_get0_key tells a software key from a token-bound one (which holds no
// private exponent); it is deprecated in OpenSSL 3.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <climits>
#include <cstring>
#include <mutex>

#include "pki/keys.h"
#include "pki/libctx.h"
#include "pki/textcodec.h"
#include "pki/pbe_limit.h"
#include "pki/typecodec.h"

namespace {

const char kPrivateKeyLabels[] = "RSA PRIVATE KEY;DSA PRIVATE KEY";
constexpr int kDsaType = 116;  // EVP_PKEY_DSA

// The reader receives *p by value, so the cursor of zmCryptCodecDecode does not advance here; that
// function does not look at it afterwards. The ops getter at the end gives each decoded key its
// operation table in ext.
const XTypeCodec kPublicKey = {
    XH_PUBLIC_KEY,
    [](const void *o, unsigned char **p) {
      return i2d_PUBKEY(static_cast<const EVP_PKEY *>(o), p);
    },
    [](const unsigned char **p, long n) -> void * { return zmx_read_public_der(*p, n); },
    [](void *o) { EVP_PKEY_free(static_cast<EVP_PKEY *>(o)); },
    "PUBLIC KEY",
    nullptr,
    XLABEL_SELECTOR,
    "PUBLIC KEY;RSA PUBLIC KEY;DSA PUBLIC KEY",
    XRC_BAD_KEY,
    false,
    zmCryptGetPublicKeyMethods,
    zmCryptGetPublicKeyOps};

// For RSA and DSA keys i2d_PrivateKey writes the traditional structure, not PKCS#8, which is what
// the "RSA PRIVATE KEY" and "DSA PRIVATE KEY" labels announce.
int i2d_private(const void *o, unsigned char **p) {
  return i2d_PrivateKey(static_cast<const EVP_PKEY *>(o), p);
}

// A token-bound RSA key holds only n and e: nothing private to encode.
bool holds_private_part(EVP_PKEY *k) {
  // The private exponent is looked for in RSA keys alone; a key of another type passes unchecked.
  if (EVP_PKEY_get_base_id(k) != EVP_PKEY_RSA) return true;
  const RSA *rsa = EVP_PKEY_get0_RSA(k);
  const BIGNUM *d = nullptr;
  if (rsa) RSA_get0_key(rsa, nullptr, nullptr, &d);
  return d != nullptr;
}

int key_type(XHandle *h) {
  const auto *ops = static_cast<const XKeyOps *>(h->ext);
  // A handle without its own table is treated as a software key. If the chosen table has no type
  // entry, the EVP_PKEY itself is asked.
  if (!ops) ops = zmCryptGetPrivateKeyOps();
  return ops->type ? ops->type(h) : EVP_PKEY_get_base_id(static_cast<EVP_PKEY *>(h->object));
}

// The cipher of traditional encrypted PEM, fetched once per pool slot.
struct SlotCipher {
  std::once_flag fetched;
  EVP_CIPHER *cipher;
};
// Static storage starts every cipher as null. Fetched ciphers are kept for the life of the
// process, so pem_cipher can hand out plain pointers.
SlotCipher g_pem_ciphers[kCtxPoolSize];

void fetch_pem_cipher(SlotCipher *c, OSSL_LIB_CTX *libctx) {
  // The mark lets a failed fetch leave the thread's OpenSSL error queue as it was, so the fallback
  // from the first name to the second is invisible to callers.
  ERR_set_mark();
  c->cipher = EVP_CIPHER_fetch(libctx, "DES-EDE3-CBC", nullptr);
  if (!c->cipher) c->cipher = EVP_CIPHER_fetch(libctx, "DES-CBC", nullptr);
  ERR_pop_to_mark();
}

const EVP_CIPHER *pem_cipher() {
  SlotCipher &c = g_pem_ciphers[zmx_slot()];
  // The first caller in a slot fetches and others wait for it. A failure is remembered as well: a
  // null cipher stays null for that slot, and write_encrypted keeps answering XRC_NOT_SUPPORTED.
  std::call_once(c.fetched, fetch_pem_cipher, &c, zmx_work_libctx());
  return c.cipher;
}

// Traditional encrypted PEM ("RSA PRIVATE KEY" with Proc-Type and DEK-Info).
xrc write_encrypted(EVP_PKEY *k, const char *password, XBlob *out) {
  const EVP_CIPHER *cipher = pem_cipher();
  ENSURE(cipher, XRC_NOT_SUPPORTED);
  BIO *b = BIO_new(BIO_s_mem());
  ENSURE(b, XRC_NO_MEMORY);
  xrc rc = XRC_BAD_ENCODING;
  auto *pw = reinterpret_cast<unsigned char *>(const_cast<char *>(password));
  int pwlen = static_cast<int>(std::strlen(password));
  // The password is passed directly and the callback is null, so OpenSSL has no reason to prompt
  // on the terminal.
  if (PEM_write_bio_PrivateKey_traditional(b, k, cipher, pw, pwlen, nullptr, nullptr) == 1) {
    char *text = nullptr;
    long n = BIO_get_mem_data(b, &text);
    // text points into the memory BIO and dies with it, so the output is stored before BIO_free.
    if (n >= 0 && text) rc = xblob_put(out, reinterpret_cast<uint8_t *>(text), size_t(n));
  }
  if (rc != XRC_OK) ERR_clear_error();
  BIO_free(b);
  return rc;
}

EVP_PKEY *read_with_password(const uint8_t *data, uint32_t length, const char *password, xrc *rc) {
  *rc = XRC_BAD_KEY;
  // BIO_new_mem_buf takes an int and treats a negative length as "use strlen". A length of
  // 0xFFFFFFFF would turn into -1, so anything above INT_MAX stops here.
  if (length > INT_MAX) return nullptr;
  BIO *b = BIO_new_mem_buf(data ? data : reinterpret_cast<const uint8_t *>(""),
                           static_cast<int>(data ? length : 0));
  if (!b) {
    *rc = XRC_NO_MEMORY;
    return nullptr;
  }
  // An encrypted PKCS#8 key names its own iteration count: bounded first.
  X509_SIG *p8 = PEM_read_bio_PKCS8(b, nullptr, nullptr, nullptr);
  const X509_ALGOR *alg = nullptr;
  if (p8) X509_SIG_get0(p8, &alg, nullptr);
  // A traditional key does not parse as encrypted PKCS#8, so p8 is null and there is no iteration
  // count to bound; it goes straight on to the real read.
  bool bounded = !p8 || zmx_pbe_iterations_ok(alg);
  X509_SIG_free(p8);
  EVP_PKEY *k = nullptr;
  // The trial read above has consumed the BIO. Without this rewind the key reader would start
  // after the block it needs.
  if (bounded && BIO_reset(b) == 1)
    k = PEM_read_bio_PrivateKey_ex(b, nullptr, zmCryptPEMPasswordCallback,
                                   const_cast<char *>(password), zmx_work_libctx(), nullptr);
  BIO_free(b);
  return k;
}

EVP_PKEY *read_plain(const uint8_t *data, uint32_t length, uint32_t format, xrc *rc) {
  *rc = XRC_BAD_KEY;
  XBlob text = {0, nullptr};
  const uint8_t *der = data;
  uint32_t n = data ? length : 0;
  if (format & XFMT_TEXT_IN) {
    xrc r = zmxCryptPEMDecode(reinterpret_cast<const char *>(data), n, &text, kPrivateKeyLabels);
    if (r != XRC_OK) {
      // Bad text keeps the XRC_BAD_KEY set at the top, so callers see one error for a malformed
      // key in either format; other codes pass through.
      if (r != XRC_BAD_ENCODING) *rc = r;
      return nullptr;
    }
    der = text.data;
    n = text.length;
  }
  EVP_PKEY *k = der ? zmx_read_private_der(der, static_cast<long>(n)) : nullptr;
  if (text.data) zmxCryptFreeSecret(text.data, text.length);
  return k;
}

void private_free(XHandle *h) {
  if (!h) return;
  EVP_PKEY_free(static_cast<EVP_PKEY *>(h->object));
  kv_free_late(h);
}

}  // namespace

xrc zmCryptPrivateKeyEncode(XHandle *h, XBlob *out, uint32_t format, void *extra) {
  ENSURE(h && h->object && out, XRC_BAD_ARG);
  auto *k = static_cast<EVP_PKEY *>(h->object);
  ENSURE(holds_private_part(k), XRC_BAD_ENCODING);
  const auto *password = static_cast<const char *>(extra);
  bool text = format & XFMT_TEXT_OUT;
  // With text output, the password picks one of three forms: a non-empty one gives encrypted PEM,
  // an empty string gives unencrypted PEM with a label, and null gives bare Base64. Without
  // XFMT_TEXT_OUT it is ignored and the result is DER.
  if (text && password && *password) return write_encrypted(k, password, out);
  const char *label = nullptr;
  if (text && password) label = key_type(h) == kDsaType ? "DSA PRIVATE KEY" : "RSA PRIVATE KEY";
  return zmCryptEncodeItem(k, i2d_private, text, label, out);
}

xrc zmCryptPrivateKeyDecode(XHandle **out, const uint8_t *data, uint32_t length, uint32_t format,
                            void *extra) {
  ENSURE(out, XRC_BAD_ARG);
  *out = nullptr;
  const auto *password = static_cast<const char *>(extra);
  xrc rc;
  // A password counts only for text input; DER, or text with a null or empty password, goes to
  // read_plain. Both readers set rc before anything can fail, so it needs no initial value.
  EVP_PKEY *k = (format & XFMT_TEXT_IN) && password && *password
                    ? read_with_password(data, length, password, &rc)
                    : read_plain(data, length, format, &rc);
  if (!k) {
    ERR_clear_error();
    return rc;
  }
  void *ops = const_cast<XKeyOps *>(zmCryptGetPrivateKeyOps());
  if (zmCryptNewHandle(out, XH_PRIVATE_KEY, k, zmCryptGetPrivateKeyMethods(), ops) != XRC_OK) {
    // No handle owns the key yet, so it is freed here.
    EVP_PKEY_free(k);
    *out = nullptr;
    return XRC_NO_MEMORY;
  }
  return XRC_OK;
}

xrc zmCryptPublicKeyEncode(XHandle *h, XBlob *out, uint32_t format, void *extra) {
  return zmCryptCodecEncode(&kPublicKey, h, out, format, extra);
}
xrc zmCryptPublicKeyDecode(XHandle **out, const uint8_t *data, uint32_t length, uint32_t format,
                           void *extra) {
  return zmCryptCodecDecode(&kPublicKey, out, data, length, format, extra);
}

namespace {
void public_free(XHandle *h) { zmCryptCodecFree(&kPublicKey, h); }

// The two null slots are sign and verify: key handles do that work through the XKeyOps table in
// ext.
const XTypeMethods kPrivateKeyMethods = {zmCryptPrivateKeyEncode, zmCryptPrivateKeyDecode, nullptr,
                                         nullptr, private_free};
const XTypeMethods kPublicKeyMethods = {zmCryptPublicKeyEncode, zmCryptPublicKeyDecode, nullptr,
                                        nullptr, public_free};
}  // namespace

const XTypeMethods *zmCryptGetPrivateKeyMethods() { return &kPrivateKeyMethods; }
const XTypeMethods *zmCryptGetPublicKeyMethods() { return &kPublicKeyMethods; }
