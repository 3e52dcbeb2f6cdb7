// Value objects of com.zm.pki: constructor lookups kept for the life of the
// library, and the name and general-name builders.
#include "jni/value_objects.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>

namespace {

struct ctor_name {
  const char *cls, *sig;
};

const ctor_name kCtors[JV_COUNT] = {
    {"com/zm/pki/X509Attribute", "(Ljava/lang/String;Ljava/lang/Object;)V"},
    {"com/zm/pki/X509Name", "([Lcom/zm/pki/X509Attribute;)V"},
    {"com/zm/pki/X509GeneralName", "([Lcom/zm/pki/X509Attribute;)V"},
    {"com/zm/pki/X509BasicConstraints", "(ZIZ)V"},
    {"com/zm/pki/X509BasicConstraints", "(ZZ)V"},
    {"com/zm/pki/X509KeyUsage", "([BZ)V"},
    {"com/zm/pki/X509ExtendedKeyUsage", "([BZ)V"},
    {"com/zm/pki/X509SubjectKeyIdentifier", "([BZ)V"},
    {"com/zm/pki/X509AuthorityKeyIdentifier",
     "([BLcom/zm/pki/X509GeneralName;Ljava/lang/String;Z)V"},
    {"com/zm/pki/X509CRLDistributionPoints", "(Lcom/zm/pki/X509GeneralName;Z)V"},
    {"com/zm/pki/X509CRLNumber", "([BZ)V"},
    {"com/zm/pki/X509Revoked", "([BLjava/lang/String;I)V"},
};

struct ctor {
  std::atomic<bool> ready{false};
  jclass c = nullptr;  // global reference, kept for the life of the library
  jmethodID init = nullptr;
};

ctor g_ctors[JV_COUNT];
std::mutex g_lookup;

// The class and constructor, looked up on first use; null (exception saved)
// when either is missing, and looked up again next time.
ctor *resolve(jframe &f, jvalue_class which) {
  ctor &k = g_ctors[which];
  if (k.ready.load(std::memory_order_acquire)) return &k;
  if (!f.ok()) return nullptr;
  std::lock_guard<std::mutex> hold(g_lookup);
  if (k.ready.load(std::memory_order_relaxed)) return &k;
  JNIEnv *env = f.env;
  jclass local = env->FindClass(kCtors[which].cls);
  if (!f.ok() || !local) return nullptr;
  jmethodID init = env->GetMethodID(local, "<init>", kCtors[which].sig);
  jclass global = f.ok() && init ? static_cast<jclass>(env->NewGlobalRef(local)) : nullptr;
  env->DeleteLocalRef(local);
  if (!global) return nullptr;
  k.c = global;
  k.init = init;
  k.ready.store(true, std::memory_order_release);
  return &k;
}

// One X509Attribute per node; list nodes give null elements, except
// "DirName" ones when dirnames is set.
jobjectArray attributes(jframe &f, const XNodeList *l, bool dirnames) {
  ctor *attr = resolve(f, JV_ATTRIBUTE);
  uint32_t n = l && l->items ? l->count : 0;
  if (!attr || n > INT32_MAX) return nullptr;
  JNIEnv *env = f.env;
  jobjectArray a = env->NewObjectArray(static_cast<jsize>(n), attr->c, nullptr);
  if (!f.ok() || !a) return nullptr;
  for (uint32_t i = 0; i < n; i++) {
    const XNode *node = &l->items[i];
    jobject value = nullptr;
    if (node->kind == XNODE_VALUE)
      value = jniNodeString(f, node);
    else if (dirnames && node->label && std::strcmp(node->label, "DirName") == 0)
      value = jniNewX509Name(f, &node->list);
    else
      continue;
    // f.saved: a call of this frame failed; nothing more is made.
    jstring label = !f.saved && node->label ? jniNewString(f, node->label) : nullptr;
    jobject e = !f.saved ? jniNewObject(f, JV_ATTRIBUTE, label, value) : nullptr;
    if (e) env->SetObjectArrayElement(a, static_cast<jsize>(i), e);
    env->DeleteLocalRef(e);
    env->DeleteLocalRef(label);
    env->DeleteLocalRef(value);
    if (!f.ok() || !e) {
      env->DeleteLocalRef(a);
      return nullptr;
    }
  }
  return a;
}

jobject of_attributes(jframe &f, jvalue_class c, const XNodeList *l, bool dirnames) {
  jobjectArray a = attributes(f, l, dirnames);
  if (!a) return nullptr;
  jobject r = jniNewObject(f, c, a);
  f.env->DeleteLocalRef(a);
  return r;
}

}  // namespace

jobject jniNewObject(jframe &f, jvalue_class c, ...) {
  ctor *k = resolve(f, c);
  if (!k) return nullptr;
  va_list args;
  va_start(args, c);
  jobject r = f.env->NewObjectV(k->c, k->init, args);
  va_end(args);
  if (!f.ok()) {
    if (r) f.env->DeleteLocalRef(r);
    return nullptr;
  }
  return r;
}

jstring jniNodeString(jframe &f, const XNode *node) {
  if (!node || node->kind != XNODE_VALUE || !node->value.data) return nullptr;
  return jniNewString(f, reinterpret_cast<const char *>(node->value.data));
}

jobject jniNewX509Name(jframe &f, const XNodeList *entries) {
  return of_attributes(f, JV_NAME, entries, false);
}

jobject jniNewX509GeneralName(jframe &f, const XNodeList *names) {
  return of_attributes(f, JV_GENERAL_NAME, names, true);
}
