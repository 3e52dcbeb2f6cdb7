// Native methods of token object lists: listing into the calling object's
// "pObjectListArray" / "ObjectListCount" fields, the label and kind getters,
// and the release. Lists carry their own count, which bounds the getters.
#include "com_kestrova_crypto_KVTokvault.h"
#include "jni/frame.h"
#include "jni/results.h"
#include "token/objects.h"

namespace {

// The record at index of list, or null with the code for the caller.
const XP11ObjectRecord *record_at(jlong list, jint index, xrc *rc) {
  auto *array = jlist(list);
  *rc = XRC_OK;
  if (!array) {
    *rc = XRC_P11_NOT_FOUND;
    return nullptr;
  }
  if (index < 0 || static_cast<uint32_t>(index) >= OrreryP11ObjectListCount(array)) {
    *rc = XRC_BAD_ARG;
    return nullptr;
  }
  return &array[index];
}

// Releases the list the calling object holds and clears both fields.
void release_held(jframe &f) {
  jint count = jniGetIntField(f, f.self, "ObjectListCount");
  if (count != 0) jniReleaseList(jlist(jniGetLongField(f, f.self, "pObjectListArray")));
  jniSetLongField(f, f.self, "pObjectListArray", 0);
  jniSetIntField(f, f.self, "ObjectListCount", 0);
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_P11GetObjectListX(JNIEnv *env,
                                                                             jobject self,
                                                                             jlong session) {
  jframe f(env, self);
  auto *s = jsession(session);
  if (!s) {
    f.finish(XRC_BAD_ARG);
    return 0;
  }
  release_held(f);
  XP11ObjectRecord *array = nullptr;
  uint32_t count = 0;
  xrc rc = OrreryP11GetObjectList(s, nullptr, &array, &count);
  if (rc == XRC_OK && count) {
    // A list the object cannot hold is not kept.
    if (!jniKeepList(array, s)) {
      rc = XRC_NO_MEMORY;
    } else if (jniSetLongField(f, f.self, "pObjectListArray", jlong_of(array)) != 0) {
      jniReleaseList(array);
    } else {
      jniSetIntField(f, f.self, "ObjectListCount", static_cast<jint>(count));
    }
  }
  f.finish(rc);
  return rc == XRC_OK ? static_cast<jint>(count) : 0;
}

JNIEXPORT jstring JNICALL Java_com_kestrova_crypto_KVTokvault_XP11GetObjectListLabelX(
    JNIEnv *env, jobject self, jlong, jlong list, jint index) {
  jframe f(env, self);
  xrc rc;
  const XP11ObjectRecord *r = record_at(list, index, &rc);
  jstring label = r ? jniNewString(f, r->label) : nullptr;
  f.finish(rc);
  return label;
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XP11GetObjectListObjectTypeX(
    JNIEnv *env, jobject self, jlong, jlong list, jint index) {
  jframe f(env, self);
  xrc rc;
  const XP11ObjectRecord *r = record_at(list, index, &rc);
  if (r && r->kind == 0) rc = XRC_P11_NOT_FOUND;
  f.finish(rc);
  return rc == XRC_OK ? static_cast<jint>(r->kind) : 0;
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XP11ReleaseObjectListX(JNIEnv *env,
                                                                                  jobject self,
                                                                                  jlong list,
                                                                                  jint count) {
  jframe f(env, self);
  if (count > 0)
    jniReleaseList(jlist(list));
  jniSetLongField(f, f.self, "pObjectListArray", 0);
  jniSetIntField(f, f.self, "ObjectListCount", 0);
  return jniCodeResult(f, XRC_OK);
}

}  // extern "C"
