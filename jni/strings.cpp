// Strings to Java: standard UTF-8 in, modified UTF-8 out.
#include <cstring>

#include "jni/frame.h"

static size_t put(char *out, size_t at, const char *b, size_t k) {
  if (out) std::memcpy(out + at, b, k);
  return at + k;
}

// Writes code point cp (below 0x10000) as modified UTF-8.
static size_t put_bmp(char *out, size_t at, uint32_t cp) {
  char b[3];
  if (cp != 0 && cp < 0x80) {
    b[0] = static_cast<char>(cp);
    return put(out, at, b, 1);
  }
  if (cp < 0x800) {  // NUL is written as C0 80
    b[0] = static_cast<char>(0xC0 | (cp >> 6));
    b[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return put(out, at, b, 2);
  }
  b[0] = static_cast<char>(0xE0 | (cp >> 12));
  b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  b[2] = static_cast<char>(0x80 | (cp & 0x3F));
  return put(out, at, b, 3);
}

// Decodes one UTF-8 sequence at in[i]; returns its length, 0 when invalid.
static size_t decode_one(const uint8_t *in, size_t n, size_t i, uint32_t *cp) {
  uint8_t c = in[i];
  size_t len;
  uint32_t v, min;
  if (c < 0x80) {
    *cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    len = 2, v = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, v = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, v = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (n - i < len) return 0;
  for (size_t k = 1; k < len; k++) {
    if ((in[i + k] & 0xC0) != 0x80) return 0;
    v = (v << 6) | (in[i + k] & 0x3F);
  }
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return len;
}

size_t kv_to_modified_utf8(const uint8_t *in, size_t n, char *out) {
  size_t at = 0;
  for (size_t i = 0; i < n;) {
    uint32_t cp;
    size_t k = decode_one(in, n, i, &cp);
    if (k == 0) {
      at = put_bmp(out, at, 0xFFFD);
      i++;
      continue;
    }
    i += k;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      at = put_bmp(out, at, 0xD800 + (cp >> 10));
      at = put_bmp(out, at, 0xDC00 + (cp & 0x3FF));
    } else {
      at = put_bmp(out, at, cp);
    }
  }
  return at;
}

jstring jniNewStringN(jframe &f, const char *utf8, size_t n) {
  if (!f.ok()) return nullptr;
  const auto *in = reinterpret_cast<const uint8_t *>(utf8 ? utf8 : "");
  if (!utf8) n = 0;
  size_t need = kv_to_modified_utf8(in, n, nullptr);
  char small[512];
  char *buf = small;
  if (need + 1 > sizeof(small)) {
    if (need + 1 > UINT32_MAX) return nullptr;
    buf = static_cast<char *>(zmxCryptMalloc(static_cast<uint32_t>(need + 1)));
    if (!buf) return nullptr;
  }
  kv_to_modified_utf8(in, n, buf);
  buf[need] = 0;
  jstring s = f.env->NewStringUTF(buf);
  if (buf != small) zmxCryptFree(buf);
  if (!f.ok()) return nullptr;
  return s;
}

jstring jniNewString(jframe &f, const char *utf8) {
  size_t n = 0;
  bool ascii = true;
  for (; utf8 && utf8[n]; n++) ascii = ascii && static_cast<uint8_t>(utf8[n]) < 0x80;
  if (!ascii || !utf8) return jniNewStringN(f, utf8, n);
  // ASCII is the same in modified UTF-8: no conversion.
  if (!f.ok()) return nullptr;
  jstring s = f.env->NewStringUTF(utf8);
  return f.ok() ? s : nullptr;
}

jbyteArray jniNewBytes(jframe &f, const uint8_t *data, size_t n) {
  if (!f.ok()) return nullptr;
  if (n > 0x7FFFFFFF) return nullptr;
  jbyteArray a = f.env->NewByteArray(static_cast<jsize>(n));
  if (!f.ok() || !a) return nullptr;
  if (n) {
    f.env->SetByteArrayRegion(a, 0, static_cast<jsize>(n), reinterpret_cast<const jbyte *>(data));
    if (!f.ok()) {
      f.env->DeleteLocalRef(a);
      return nullptr;
    }
  }
  return a;
}

size_t kv_utf16_to_utf8(const jchar *in, size_t n, char *out) {
  size_t at = 0;
  for (size_t i = 0; i < n; i++) {
    uint32_t cp = in[i];
    if (cp != 0 && cp < 0x80) {  // ASCII, the usual case
      if (out) out[at] = static_cast<char>(cp);
      at++;
      continue;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[++i] - 0xDC00);
      char b[4] = {static_cast<char>(0xF0 | (cp >> 18)),
                   static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                   static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                   static_cast<char>(0x80 | (cp & 0x3F))};
      at = put(out, at, b, 4);
      continue;
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
    at = put_bmp(out, at, cp);
  }
  return at;
}

void jutf8::take(jstring str) {
  s = str;
  if (!s || !f.ok()) return;
  jsize n = f.env->GetStringLength(s);
  if (!f.ok() || n < 0) return;
  // Short texts are copied out (no pin, no copy the VM allocates); each unit
  // takes at most three bytes of small.
  if (n <= static_cast<jsize>((sizeof(small) - 1) / 3)) {
    jchar u[(sizeof(small) - 1) / 3];
    f.env->GetStringRegion(s, 0, n, u);
    if (!f.ok()) return;
    small[kv_utf16_to_utf8(u, static_cast<size_t>(n), small)] = 0;
    p = small;
    return;
  }
  const jchar *u = f.env->GetStringCritical(s, nullptr);
  if (!u) {
    (void)f.ok();
    return;
  }
  // Measured and written while the characters are pinned (no JNI call between).
  size_t need = kv_utf16_to_utf8(u, static_cast<size_t>(n), nullptr);
  char *buf = small;
  if (need + 1 > sizeof(small))
    buf = need + 1 <= UINT32_MAX ? static_cast<char *>(zmxCryptMalloc(static_cast<uint32_t>(need + 1)))
                                 : nullptr;
  if (buf) {
    kv_utf16_to_utf8(u, static_cast<size_t>(n), buf);
    buf[need] = 0;
  }
  f.env->ReleaseStringCritical(s, u);
  if (!buf) return;
  if (buf != small) heap = buf;
  p = buf;
}

jutf8::~jutf8() { zmxCryptFree(heap); }
