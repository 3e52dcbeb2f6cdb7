// Native methods of PKCS#7 containers.
#include "com_kestrova_crypto_KVTokvault.h"
#include "jni/frame.h"
#include "jni/results.h"
#include "pki/pkcs7.h"

namespace {

typedef xrc count_fn(XHandle *, int32_t *);
typedef xrc pick_fn(XHandle *, int32_t, XHandle **);
typedef xrc make_fn(XHandle *, XHandle **);

// A count; 0 when the core fails.
jint count(JNIEnv *env, jobject self, count_fn *fn, jlong pkcs7) {
  jframe f(env, self);
  int32_t n = 0;
  xrc rc = fn(jhandle(pkcs7), &n);
  f.finish(rc);
  return rc == XRC_OK ? n : 0;
}

jlong pick(JNIEnv *env, jobject self, pick_fn *fn, jlong pkcs7, jint index) {
  jframe f(env, self);
  XHandle *h = nullptr;
  xrc rc = fn(jhandle(pkcs7), index, &h);
  return jniHandleResult(f, rc, h);
}

jlong make(JNIEnv *env, jobject self, make_fn *fn, jlong pkcs7) {
  jframe f(env, self);
  XHandle *h = nullptr;
  xrc rc = fn(jhandle(pkcs7), &h);
  return jniHandleResult(f, rc, h);
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XPKCS7CreateX(JNIEnv *env,
                                                                         jobject self) {
  jframe f(env, self);
  XHandle *h = nullptr;
  xrc rc = zmxCryptPKCS7Create(&h);
  return jniHandleResult(f, rc, h);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XPKCS7AddCertificateX(
    JNIEnv *env, jobject self, jlong pkcs7, jlong cert) {
  jframe f(env, self);
  return jniCodeResult(f, zmxCryptPKCS7AddCertificate(jhandle(pkcs7), jhandle(cert)));
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XPKCS7GetCertCountX(JNIEnv *env,
                                                                              jobject self,
                                                                              jlong pkcs7) {
  return count(env, self, zmxCryptPKCS7GetCertCount, pkcs7);
}

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XPKCS7GetCertX(JNIEnv *env,
                                                                          jobject self,
                                                                          jlong pkcs7,
                                                                          jint index) {
  return pick(env, self, zmxCryptPKCS7GetCert, pkcs7, index);
}

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XPKCS7GetUserCertificateX(
    JNIEnv *env, jobject self, jlong pkcs7) {
  return make(env, self, zmxCryptPKCS7GetUserCertificate, pkcs7);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XPKCS7GetSignerInfoCountX(
    JNIEnv *env, jobject self, jlong pkcs7) {
  return count(env, self, zmxCryptPKCS7GetSignerInfoCount, pkcs7);
}

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XPKCS7GetSignerInfoX(JNIEnv *env,
                                                                                jobject self,
                                                                                jlong pkcs7,
                                                                                jint index) {
  return pick(env, self, zmxCryptPKCS7GetSignerInfo, pkcs7, index);
}

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XPKCS7GetSignerCertificateX(
    JNIEnv *env, jobject self, jlong pkcs7, jint index) {
  return pick(env, self, zmxCryptPKCS7GetSignerCertificate, pkcs7, index);
}

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XPKCS7GetCertChainX(JNIEnv *env,
                                                                               jobject self,
                                                                               jlong pkcs7) {
  return make(env, self, zmxCryptPKCS7GetCertChain, pkcs7);
}

JNIEXPORT jbyteArray JNICALL Java_com_kestrova_crypto_KVTokvault_XPKCS7GetContentX(JNIEnv *env,
                                                                                  jobject self,
                                                                                  jlong pkcs7) {
  jframe f(env, self);
  XBlob out = {0, nullptr};
  xrc rc = zmxCryptPKCS7GetContent(jhandle(pkcs7), &out);
  return jniBlobResult(f, rc, &out);
}

}  // extern "C"
