// Native methods that generate, build and read certificate requests.
#include "com_kestrova_crypto_KVTokvault.h"
#include "jni/frame.h"
#include "jni/results.h"
#include "pki/certs.h"

namespace {

jlong generate(JNIEnv *env, jobject self, jlong priv, jlong pub, jstring subject, jint flags,
               jint hash) {
  jframe f(env, self);
  jutf8 s(f, subject);
  XHandle *h = nullptr;
  xrc rc = !s.good() ? XRC_NO_MEMORY : zmxCryptGenerateCertRequest(jhandle(priv), jhandle(pub), s.p,
                                       static_cast<uint32_t>(flags), static_cast<uint32_t>(hash),
                                       &h);
  return jniHandleResult(f, rc, h);
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XCryptGenerateCertRequestX(
    JNIEnv *env, jobject self, jlong priv, jlong pub, jstring subject, jint flags) {
  return generate(env, self, priv, pub, subject, flags, 0);
}

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_KVXCryptGenerateCertRequestX(
    JNIEnv *env, jobject self, jlong priv, jlong pub, jstring subject, jint flags) {
  return generate(env, self, priv, pub, subject, flags, 0);
}

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XCryptGenerateCertRequest2X(
    JNIEnv *env, jobject self, jlong priv, jlong pub, jstring subject, jint flags, jint hash) {
  return generate(env, self, priv, pub, subject, flags, hash);
}

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_KVXCryptGenerateCertRequest2X(
    JNIEnv *env, jobject self, jlong priv, jlong pub, jstring subject, jint flags, jint hash) {
  return generate(env, self, priv, pub, subject, flags, hash);
}

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XCertReqCreateX(JNIEnv *env,
                                                                           jobject self) {
  jframe f(env, self);
  XHandle *h = nullptr;
  xrc rc = zmxCryptCertReqCreate(&h);
  return jniHandleResult(f, rc, h);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XCertReqSetSubjectX(JNIEnv *env,
                                                                              jobject self,
                                                                              jlong req,
                                                                              jstring subject) {
  jframe f(env, self);
  jutf8 s(f, subject);
  return jniCodeResult(f, s.good() ? zmxCryptCertReqSetSubject(jhandle(req), s.p) : XRC_NO_MEMORY);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XCertReqSetPublicKeyX(JNIEnv *env,
                                                                                jobject self,
                                                                                jlong req,
                                                                                jlong key) {
  jframe f(env, self);
  return jniCodeResult(f, zmxCryptCertReqSetPublicKey(jhandle(req), jhandle(key)));
}

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XCertReqGetPublicKeyX(JNIEnv *env,
                                                                                 jobject self,
                                                                                 jlong req) {
  jframe f(env, self);
  XHandle *h = nullptr;
  xrc rc = zmxCryptCertReqGetPublicKey(jhandle(req), &h);
  return jniHandleResult(f, rc, h);
}

JNIEXPORT jstring JNICALL Java_com_kestrova_crypto_KVTokvault_XCertReqGetSubjectX(JNIEnv *env,
                                                                                 jobject self,
                                                                                 jlong req,
                                                                                 jint format) {
  jframe f(env, self);
  char *text = nullptr;
  xrc rc = zmxCryptCertReqGetSubject(jhandle(req), format, &text);
  return jniTextResult(f, rc, text);
}

}  // extern "C"
