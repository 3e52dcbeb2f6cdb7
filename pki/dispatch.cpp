// Encode and decode dispatchers, the common item encoder, the PEM password
// callback and the release of PKCS#12 contents.
#include <openssl/err.h>

#include <cstring>

#include "pki/pfx.h"
#include "pki/textcodec.h"
#include "pki/typecodec.h"

namespace {

// DER of at most this size is built in a work buffer on the stack.
constexpr int kWorkBuffer = 10240;

// A type without a case gives null, which zmxCryptDecodeObject turns into XRC_BAD_ARG. Encoding
// doesn't come through here: it uses the methods stored in the handle.
const XTypeMethods *table_of(int32_t type) {
  switch (type) {
    case XH_CERT:
      return zmCryptGetCertMethods();
    case XH_REQUEST:
      return zmCryptGetCertRequestMethods();
    case XH_CRL:
      return zmCryptGetCRLMethods();
    case XH_PKCS7:
      return zmCryptGetPKCS7Methods();
    case XH_SIGNER_INFO:
      return zmCryptGetSignerInfoMethods();
    case XH_PRIVATE_KEY:
      return zmCryptGetPrivateKeyMethods();
    case XH_PUBLIC_KEY:
      return zmCryptGetPublicKeyMethods();
    case XH_PKCS12:
      return zmCryptGetPFXMethods();
    case XH_ENCRYPTED_PKCS8:
      return zmCryptGetEncryptedPrivateKeyMethods();
    case XH_PKCS8:
      return zmCryptGetPKCS8PrivateKeyMethods();
    default:
      return nullptr;
  }
}

// Text form of n DER bytes of object.
xrc encode_text(const void *object, XI2dFn *i2d, int n, const char *label, XBlob *out) {
  uint8_t work[kWorkBuffer];
  uint8_t *buf = work;
  // 10239 bytes still use the stack buffer, 10240 go to the heap.
  if (n >= kWorkBuffer) {
    buf = static_cast<uint8_t *>(zmxCryptMalloc(static_cast<uint32_t>(n) + 1));
    if (!buf) return XRC_NO_MEMORY;
  }
  // i2d advances the pointer it is given, so it gets a copy and buf keeps the start for the
  // encoding, the wipe and the free.
  unsigned char *p = buf;
  xrc rc = XRC_BAD_ENCODING;
  if (i2d(object, &p) == n) rc = zmxCryptPEMEncode(buf, static_cast<uint32_t>(n), out, label);
  kv_wipe(buf, static_cast<size_t>(n));  // may be a private key
  if (buf != work) zmxCryptFree(buf);
  return rc;
}

// With out->data null the result is a new buffer that passes to the caller; otherwise out->length
// is the capacity going in and the DER size coming out. A 100-byte buffer for 300 bytes of DER is
// left untouched, with length set to 300.
xrc encode_der(const void *object, XI2dFn *i2d, int n, XBlob *out) {
  uint8_t *buf = out->data;
  if (!buf) {
    buf = static_cast<uint8_t *>(zmxCryptMalloc(static_cast<uint32_t>(n) + 1));
    if (!buf) return XRC_NO_MEMORY;
    // The extra zero byte is not counted in out->length, and a caller's own buffer doesn't get
    // one.
    buf[n] = 0;
  } else if (out->length < static_cast<uint32_t>(n)) {
    out->length = static_cast<uint32_t>(n);
    return XRC_BUFFER_TOO_SMALL;
  }
  unsigned char *p = buf;
  if (i2d(object, &p) != n) {
    // out->data is assigned only on success, so a difference here means buf was allocated above; a
    // caller's buffer is never freed.
    if (buf != out->data) zmxCryptFreeSecret(buf, static_cast<size_t>(n) + 1);
    return XRC_BAD_ENCODING;
  }
  out->data = buf;
  out->length = static_cast<uint32_t>(n);
  return XRC_OK;
}

}  // namespace

xrc zmxCryptDecodeObject(XHandle **out, int32_t type, const uint8_t *data, uint32_t length,
                         uint32_t format, void *extra) {
  ENSURE(out, XRC_BAD_ARG);
  zmCryptLibraryInit();
  *out = nullptr;
  const XTypeMethods *m = table_of(type);
  ENSURE(m && m->decode, XRC_BAD_ARG);
  return m->decode(out, data, length, format, extra);
}

xrc zmxCryptEncodeObject(XHandle *h, uint32_t type, XBlob *out, uint32_t format, void *extra) {
  ENSURE(h && h->object, XRC_BAD_ARG);
  ENSURE(h->type == type, XRC_WRONG_TYPE);
  ENSURE(out, XRC_BAD_ARG);
  ENSURE(h->methods, XRC_WRONG_TYPE);
  ENSURE(h->methods->encode, XRC_NOT_SUPPORTED);
  return h->methods->encode(h, out, format, extra);
}

xrc zmCryptEncodeItem(const void *object, XI2dFn *i2d, int32_t text, const char *label,
                      XBlob *out) {
  ENSURE(object && i2d && out, XRC_BAD_ARG);
  // With a null output i2d only measures; both encoders then require the writing pass to return
  // this same n.
  int n = i2d(object, nullptr);
  if (n < 0) {
    ERR_clear_error();
    return XRC_BAD_ENCODING;
  }
  ENSURE(static_cast<uint64_t>(n) + 1 <= UINT32_MAX, XRC_NO_MEMORY);
  return text ? encode_text(object, i2d, n, label, out) : encode_der(object, i2d, n, out);
}

// Returns the number of bytes copied, without a NUL: a 20-character password with size 16 gives
// its first 16 bytes and returns 16. A null password returns -1, an empty one 0.
int zmCryptPEMPasswordCallback(char *buf, int size, int, void *password) {
  if (!password || !buf || size < 0) return -1;
  size_t len = std::strlen(static_cast<const char *>(password));
  size_t k = len < static_cast<size_t>(size) ? len : static_cast<size_t>(size);
  std::memcpy(buf, password, k);
  return static_cast<int>(k);
}

void zmCryptFreePFXContents(XPFXContents *contents) {
  if (!contents) return;
  // pop_free releases the elements along with their stack, and accepts a null stack.
  sk_EVP_PKEY_pop_free(contents->keys, EVP_PKEY_free);
  sk_X509_pop_free(contents->certs, X509_free);
  zmxCryptFree(contents);
}
