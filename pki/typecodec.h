// Shared pieces of the per-type encode, decode and free slots.
#pragma once
#include "pki/xhandle.h"

// DER encoder / decoder / release of one library type, without casts at the
// call sites.
typedef int XI2dFn(const void *object, unsigned char **out);
typedef void *XD2iFn(const unsigned char **in, long length);
typedef void XReleaseFn(void *object);

// When a text encoding carries a PEM label.
enum XLabelRule : uint8_t {
  XLABEL_NEVER,     // always bare Base64
  XLABEL_SELECTOR,  // the u32 at extra is non-zero
  XLABEL_EXTRA,     // extra is non-null
};

struct XTypeCodec {
  uint32_t type;
  XI2dFn *i2d;
  XD2iFn *d2i;
  XReleaseFn *release;
  const char *label;   // PEM label of text output
  const char *label2;  // label for selector 2, or null
  XLabelRule rule;
  const char *labels;  // labels accepted on text input; null: bare Base64
  xrc decodeError;
  bool derOnly;  // text flags are ignored both ways
  const XTypeMethods *(*methods)();
  const XKeyOps *(*ops)();  // ext of decoded handles, or null
};

xrc zmCryptCodecEncode(const XTypeCodec *c, XHandle *h, XBlob *out, uint32_t format, void *extra);
xrc zmCryptCodecDecode(const XTypeCodec *c, XHandle **out, const uint8_t *data, uint32_t length,
                       uint32_t format, void *extra);
// Releases the object (when present) and the handle.
void zmCryptCodecFree(const XTypeCodec *c, XHandle *h);

// Defines prefix_encode, prefix_decode and prefix_free over one codec.
#define KV_CODEC_SLOTS(prefix, codec)                                                     \
  xrc prefix##_encode(XHandle *h, XBlob *out, uint32_t f, void *x) {                      \
    return zmCryptCodecEncode(&codec, h, out, f, x);                                      \
  }                                                                                       \
  xrc prefix##_decode(XHandle **out, const uint8_t *d, uint32_t n, uint32_t f, void *x) { \
    return zmCryptCodecDecode(&codec, out, d, n, f, x);                                   \
  }                                                                                       \
  void prefix##_free(XHandle *h) { zmCryptCodecFree(&codec, h); }

// DER of object, or its text (PEM under label, bare Base64 without one).
xrc zmCryptEncodeItem(const void *object, XI2dFn *i2d, int32_t text, const char *label, XBlob *out);
// pem_password_cb: copies min(size, strlen(password)) bytes, no NUL; -1
// without a password.
int zmCryptPEMPasswordCallback(char *buf, int size, int rwflag, void *password);

// Key slots, shared with the token-bound key tables.
xrc zmCryptPrivateKeyEncode(XHandle *h, XBlob *out, uint32_t format, void *extra);
xrc zmCryptPrivateKeyDecode(XHandle **out, const uint8_t *data, uint32_t length, uint32_t format,
                            void *extra);
xrc zmCryptPublicKeyEncode(XHandle *h, XBlob *out, uint32_t format, void *extra);
xrc zmCryptPublicKeyDecode(XHandle **out, const uint8_t *data, uint32_t length, uint32_t format,
                           void *extra);
