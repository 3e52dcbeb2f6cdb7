#include "jni/frame.h"

#include <cstring>

#include "platform/xmem.h"

jframe::~jframe() {
  if (saved) {
    env->Throw(saved);
    env->DeleteLocalRef(saved);
  }
}

bool jframe::ok() {
  if (!env->ExceptionCheck()) return true;
  jthrowable t = env->ExceptionOccurred();
  env->ExceptionClear();
  if (!saved)
    saved = t;
  else
    env->DeleteLocalRef(t);
  return false;
}

void jframe::finish(int32_t code) { jniSetIntField(*this, self, "ErrorCode", code); }

// Looks up a field of obj's class; 0 (and the exception saved) when missing.
static jfieldID field_of(jframe &f, jobject obj, const char *name, const char *sig) {
  if (!obj) return nullptr;
  (void)f.ok();  // a pending exception is kept for the end of the frame
  jclass c = f.env->GetObjectClass(obj);
  if (!f.ok() || !c) return nullptr;
  jfieldID id = f.env->GetFieldID(c, name, sig);
  f.env->DeleteLocalRef(c);
  if (!f.ok()) return nullptr;
  return id;
}

jint jniGetIntField(jframe &f, jobject obj, const char *name) {
  jfieldID id = field_of(f, obj, name, "I");
  if (!id) return 0;
  jint v = f.env->GetIntField(obj, id);
  return f.ok() ? v : 0;
}

int jniSetIntField(jframe &f, jobject obj, const char *name, jint value) {
  jfieldID id = field_of(f, obj, name, "I");
  if (!id) return -1;
  f.env->SetIntField(obj, id, value);
  return f.ok() ? 0 : -1;
}

jlong jniGetLongField(jframe &f, jobject obj, const char *name) {
  jfieldID id = field_of(f, obj, name, "J");
  if (!id) return 0;
  jlong v = f.env->GetLongField(obj, id);
  return f.ok() ? v : 0;
}

int jniSetLongField(jframe &f, jobject obj, const char *name, jlong value) {
  jfieldID id = field_of(f, obj, name, "J");
  if (!id) return -1;
  f.env->SetLongField(obj, id, value);
  return f.ok() ? 0 : -1;
}

int jniSetStringField(jframe &f, jobject obj, const char *name, const char *text) {
  jfieldID id = field_of(f, obj, name, "Ljava/lang/String;");
  if (!id) return -1;
  jstring s = text ? jniNewString(f, text) : nullptr;
  if (text && !s) return -1;
  f.env->SetObjectField(obj, id, s);
  if (s) f.env->DeleteLocalRef(s);
  return f.ok() ? 0 : -1;
}

jstr::jstr(jframe &fr, jstring str) : f(fr), s(str) {
  if (!s || !f.ok()) return;
  p = f.env->GetStringUTFChars(s, nullptr);
  if (!f.ok()) p = nullptr;
}

jstr::~jstr() {
  if (p) f.env->ReleaseStringUTFChars(s, p);
}

uint32_t jstr::size() const { return p ? static_cast<uint32_t>(std::strlen(p)) : 0; }

jbytes::jbytes(jframe &fr, jbyteArray arr) : f(fr), a(arr) {
  if (!a || !f.ok()) return;
  jsize len = f.env->GetArrayLength(a);
  if (!f.ok() || len < 0) return;
  if (len == 0) {  // nothing to pin; a VM may answer null for it
    static jbyte empty[1];
    p = empty;
    return;
  }
  jbyte *e = f.env->GetByteArrayElements(a, nullptr);
  bool fine = f.ok();
  if (!e) return;
  elems = e;  // released by the destructor even when an exception came with it
  if (!fine) return;
  p = e;
  n = static_cast<uint32_t>(len);
}

jbytes::~jbytes() {
  if (elems) f.env->ReleaseByteArrayElements(a, elems, 0);
}

jtext::jtext(jframe &fr, jbyteArray arr) : f(fr) {
  if (!arr) return;
  jbytes b(f, arr);
  if (!b.p) {
    failed = true;
    return;
  }
  n = b.n;
  size_t cap = n < sizeof(small) ? sizeof(small) : static_cast<size_t>(n) + 4;
  if (cap == sizeof(small)) {
    p = small;
  } else {
    heap = static_cast<char *>(zmxCryptMalloc(static_cast<uint32_t>(cap)));
    if (!heap) {
      failed = true;
      return;
    }
    p = heap;
  }
  std::memcpy(p, b.p, n);
  std::memset(p + n, 0, cap - n);
}

jtext::~jtext() {
  // The copy may hold a password.
  if (p) kv_wipe(p, heap ? static_cast<size_t>(n) + 4 : sizeof(small));
  zmxCryptFree(heap);
}
