// Encode, decode and free slots driven by a per-type description.
#include "pki/typecodec.h"

#include <openssl/err.h>

#include <cstring>

#include "pki/textcodec.h"

namespace {

// The selector an encoding caller stores at extra: a little-endian u32.
uint32_t selector_of(const void *extra) {
  // The value is built byte by byte, so extra needs no alignment and host byte order has no
  // effect; four readable bytes must be there. Bytes 02 00 00 00 give 2.
  const auto *b = static_cast<const uint8_t *>(extra);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

const char *label_for(const XTypeCodec *c, const void *extra) {
  if (!extra) return nullptr;
  switch (c->rule) {
    case XLABEL_SELECTOR: {
      uint32_t s = selector_of(extra);
      if (s == 0) return nullptr;
      // Selector 2 on a certificate request gives "NEW CERTIFICATE REQUEST"; 1 or 3 gives
      // "CERTIFICATE REQUEST", as does 2 wherever label2 is null and label stands in.
      return s == 2 && c->label2 ? c->label2 : c->label;
    }
    case XLABEL_EXTRA:
      return c->label;
    default:
      return nullptr;
  }
}

}  // namespace

xrc zmCryptCodecEncode(const XTypeCodec *c, XHandle *h, XBlob *out, uint32_t format, void *extra) {
  ENSURE(h && h->object && out, XRC_BAD_ARG);
  bool text = !c->derOnly && (format & XFMT_TEXT_OUT);
  const char *label = text ? label_for(c, extra) : nullptr;
  return zmCryptEncodeItem(h->object, c->i2d, text, label, out);
}

xrc zmCryptCodecDecode(const XTypeCodec *c, XHandle **out, const uint8_t *data, uint32_t length,
                       uint32_t format, void *) {
  ENSURE(out, XRC_BAD_ARG);
  *out = nullptr;
  static const uint8_t kNothing[1] = {0};
  // Null data is decoded as zero bytes, whatever length says, so d2i gets a real pointer and its
  // refusal comes back as decodeError.
  const uint8_t *der = data ? data : kNothing;
  uint32_t n = data ? length : 0;
  XBlob text = {0, nullptr};
  if (!c->derOnly && (format & XFMT_TEXT_IN)) {
    xrc rc = zmxCryptPEMDecode(reinterpret_cast<const char *>(data), n, &text, c->labels);
    // Malformed text gets the type's own error, while other failures, such as lack of memory, keep
    // their code.
    if (rc == XRC_BAD_ENCODING) return c->decodeError;
    if (rc != XRC_OK) return rc;
    der = text.data;
    n = text.length;
  }
  const unsigned char *p = der;
  void *obj = c->d2i(&p, static_cast<long>(n));
  // Freed only after d2i has run, because der points into this buffer.
  if (text.data) zmxCryptFreeSecret(text.data, text.length);
  if (!obj) {
    ERR_clear_error();
    return c->decodeError;
  }
  void *ext = c->ops ? const_cast<XKeyOps *>(c->ops()) : nullptr;
  // The new handle takes over obj only on success; until then this function must release it.
  if (zmCryptNewHandle(out, c->type, obj, c->methods(), ext) != XRC_OK) {
    c->release(obj);
    *out = nullptr;
    return XRC_NO_MEMORY;
  }
  return XRC_OK;
}

void zmCryptCodecFree(const XTypeCodec *c, XHandle *h) {
  if (!h) return;
  if (h->object) c->release(h->object);
  kv_free_late(h);  // the value Java held does not soon name another handle
}
