// Native methods of certificate stores, chain checks and validity checks.
#include "com_kestrova_crypto_KVTokvault.h"
#include "jni/frame.h"
#include "jni/results.h"
#include "pki/store.h"

extern "C" {

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XLoadStoreX(JNIEnv *env, jobject self,
                                                                       jstring certs,
                                                                       jstring crls) {
  jframe f(env, self);
  jstr c(f, certs), l(f, crls);
  XHandle *h = nullptr;
  xrc rc = c.good() && l.good() ? zmxCryptLoadStore(&h, c.p, l.p) : XRC_NO_MEMORY;
  return jniHandleResult(f, rc, h);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XAddCertToStoreX(JNIEnv *env,
                                                                            jobject self,
                                                                            jlong store,
                                                                            jlong cert) {
  jframe f(env, self);
  return jniCodeResult(f, zmxCryptAddCertToStore(jhandle(store), jhandle(cert)));
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XAddCRLToStoreX(JNIEnv *env,
                                                                           jobject self,
                                                                           jlong store,
                                                                           jlong crl) {
  jframe f(env, self);
  return jniCodeResult(f, zmxCryptAddCRLToStore(jhandle(store), jhandle(crl)));
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XVerifyCertChainX(
    JNIEnv *env, jobject self, jlong cert, jlong store, jint flags, jint time) {
  jframe f(env, self);
  return jniCodeResult(f, zmxCryptVerifyCertChain(jhandle(cert), jhandle(store),
                                                  static_cast<uint32_t>(flags), time));
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XValidateCertificateX(
    JNIEnv *env, jobject self, jlong cert, jstring criteria, jint time) {
  jframe f(env, self);
  jutf8 c(f, criteria);
  xrc rc = c.good() ? zmxCryptValidateCertificate(jhandle(cert), c.p, time) : XRC_NO_MEMORY;
  return jniCodeResult(f, rc);
}

}  // extern "C"
