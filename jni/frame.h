// The native call frame: argument pins, result conversion, output fields and
// the deferred-exception rule (no JNI call while an exception is pending; a
// saved exception is thrown again when the frame finishes).
#pragma once
#include <jni.h>

#include <cstddef>
#include <cstdint>

#include "platform/xmem.h"
#include "platform/xrc.h"

struct jframe {
  JNIEnv *env;
  jobject self;
  jthrowable saved = nullptr;

  jframe(JNIEnv *e, jobject s) : env(e), self(s) {}
  ~jframe();
  jframe(const jframe &) = delete;
  jframe &operator=(const jframe &) = delete;

  // True when no exception is pending; otherwise keeps the first one, clears
  // it so that the frame can go on, and returns false.
  bool ok();
  // Stores code in "ErrorCode". The saved exception is rethrown by the
  // destructor, after every pin of the frame has been released.
  void finish(int32_t code);
};

// Output fields of the calling object. Their IDs are looked up once, when the
// library is loaded (by name on every access only if that failed).
jint jniGetIntField(jframe &f, jobject obj, const char *name);
int jniSetIntField(jframe &f, jobject obj, const char *name, jint value);
jlong jniGetLongField(jframe &f, jobject obj, const char *name);
int jniSetLongField(jframe &f, jobject obj, const char *name, jlong value);
int jniSetStringField(jframe &f, jobject obj, const char *name, const char *text);

// Java String argument as NUL-terminated modified UTF-8; null stays null.
struct jstr {
  jframe &f;
  jstring s;
  const char *p = nullptr;
  jstr(jframe &fr, jstring str);
  ~jstr();
  jstr(const jstr &) = delete;
  jstr &operator=(const jstr &) = delete;
  // True when the String was null or was pinned.
  bool good() const { return !s || p; }
  uint32_t size() const;  // bytes, without the NUL
};

// Java String argument as NUL-terminated standard UTF-8, for texts that
// become ASN.1 strings (names, general names, extension values): characters
// beyond U+FFFF arrive as one 4-byte sequence, not as two surrogates. An
// unpaired surrogate becomes U+FFFD; NUL stays C0 80, which no text accepts.
struct jutf8 {
  jframe &f;
  jstring s;
  const char *p = nullptr;
  char small[256];
  char *heap = nullptr;
  jutf8(jframe &fr, jstring str) : f(fr), s(nullptr) { take(str); }
  ~jutf8();
  void take(jstring str);  // once
  jutf8(const jutf8 &) = delete;
  jutf8 &operator=(const jutf8 &) = delete;
  bool good() const { return !s || p; }
};

// Standard UTF-8 of n UTF-16 units as described for jutf8; returns the bytes
// written (out may be null to measure); out gets no NUL.
size_t kv_utf16_to_utf8(const jchar *in, size_t n, char *out);

// byte[] argument, pinned; released with mode 0. A null array gives
// {nullptr, 0}; a non-null one that cannot be pinned makes good() false.
struct jbytes {
  jframe &f;
  jbyteArray a;
  jbyte *p = nullptr;
  uint32_t n = 0;
  jbyte *elems = nullptr;  // what the VM pinned, released by the destructor
  jbytes(jframe &fr, jbyteArray arr);
  ~jbytes();
  jbytes(const jbytes &) = delete;
  jbytes &operator=(const jbytes &) = delete;
  bool good() const { return !a || p; }
  const uint8_t *data() const { return reinterpret_cast<const uint8_t *>(p); }
};

// byte[] read by a core as NUL-terminated text: a copy padded with zero bytes
// to at least four bytes. Short arrays use the frame's own buffer.
struct jtext {
  jframe &f;
  char small[256];
  char *heap = nullptr;
  char *p = nullptr;  // null when the array was null
  uint32_t n = 0;
  bool failed = false;  // pin or copy failed: the core must not be called
  jtext(jframe &fr, jbyteArray arr);
  ~jtext();
  jtext(const jtext &) = delete;
  jtext &operator=(const jtext &) = delete;
};

// Results. Both return null (and leave any exception saved in the frame)
// when the virtual machine cannot build the object.
jstring jniNewString(jframe &f, const char *utf8);
jstring jniNewStringN(jframe &f, const char *utf8, size_t n);
jbyteArray jniNewBytes(jframe &f, const uint8_t *data, size_t n);

// Converts standard UTF-8 (4-byte sequences included) into the modified
// UTF-8 that NewStringUTF accepts; invalid bytes become U+FFFD. Returns the
// number of bytes written (out may be null to measure); out gets no NUL.
size_t kv_to_modified_utf8(const uint8_t *in, size_t n, char *out);

// Casts a Java long to a native pointer.
template <class T> inline T *jptr(jlong v) { return reinterpret_cast<T *>(static_cast<intptr_t>(v)); }
template <class T> inline jlong jlong_of(T *p) { return static_cast<jlong>(reinterpret_cast<intptr_t>(p)); }
