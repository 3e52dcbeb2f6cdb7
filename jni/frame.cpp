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

namespace {

// The output fields of KVTokvault; their IDs are valid for any instance.
struct field {
  const char *name, *sig;
  jfieldID id;
};
field g_fields[] = {
    {"ErrorCode", "I", nullptr},           {"iLoginRequired", "I", nullptr},
    {"pObjectListArray", "J", nullptr},    {"ObjectListCount", "I", nullptr},
    {"hSignerCert", "J", nullptr},         {"hSignerInfo", "J", nullptr},
    {"strSignerInfo", "Ljava/lang/String;", nullptr},
    {"strSignerCert", "Ljava/lang/String;", nullptr},
};

// Looks up a field of obj's class; 0 (and the exception saved) when missing.
jfieldID lookup_field(jframe &f, jobject obj, const char *name, const char *sig) {
  (void)f.ok();  // a pending exception is kept for the end of the frame
  jclass c = f.env->GetObjectClass(obj);
  if (!f.ok() || !c) return nullptr;
  jfieldID id = f.env->GetFieldID(c, name, sig);
  f.env->DeleteLocalRef(c);
  if (!f.ok()) return nullptr;
  return id;
}

jfieldID field_of(jframe &f, jobject obj, const char *name, const char *sig) {
  if (!obj) return nullptr;
  if (obj == f.self)
    for (const field &k : g_fields)
      if (k.id && std::strcmp(k.name, name) == 0) return k.id;
  return lookup_field(f, obj, name, sig);
}

}  // namespace

// Looks the output fields up once, with the class that loads the library.
extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM *vm, void *) {
  JNIEnv *env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_6) != JNI_OK) return JNI_ERR;
  jclass c = env->FindClass("com/kestrova/crypto/KVTokvault");
  if (!c || env->ExceptionCheck()) {
    env->ExceptionClear();  // fields are then looked up by name on each access
    return JNI_VERSION_1_6;
  }
  for (field &k : g_fields) {
    k.id = env->GetFieldID(c, k.name, k.sig);
    if (env->ExceptionCheck()) {
      env->ExceptionClear();
      k.id = nullptr;
    }
  }
  env->DeleteLocalRef(c);
  return JNI_VERSION_1_6;
}

void jframe::finish(int32_t code) {
  if (jfieldID id = g_fields[0].id) {
    (void)ok();
    env->SetIntField(self, id, code);
    return;
  }
  jniSetIntField(*this, self, "ErrorCode", code);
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
