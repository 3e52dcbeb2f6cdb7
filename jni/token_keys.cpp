// Native methods that fetch token certificates and RSA keys as engine
// handles. Key handles borrow their session: they are released with it.
#include "com_kestrova_crypto_KVTokvault.h"
#include "jni/frame.h"
#include "jni/glue/token_keys.h"
#include "jni/results.h"

namespace {

typedef xrc lookup_fn(XP11SessionContext *, const char *, uint32_t, XHandle **);

xrc public_key(XP11SessionContext *s, const char *label, uint32_t, XHandle **out) {
  return zmxP11GetPublicKey(s, label, out);
}

jlong lookup(JNIEnv *env, jobject self, lookup_fn *fn, bool key, jlong session, jstring label,
             jint flags) {
  jframe f(env, self);
  XP11SessionContext *s = jsession(session);
  jstr l(f, label);
  XHandle *h = nullptr;
  xrc rc = !s ? XRC_BAD_ARG : !l.good() ? XRC_NO_MEMORY : fn(s, l.p, static_cast<uint32_t>(flags), &h);
  return key ? jniTokenKeyResult(f, rc, h, s) : jniHandleResult(f, rc, h);
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XTokvaultGetPrivateKeyX(
    JNIEnv *env, jobject self, jlong session, jstring label, jint flags) {
  return lookup(env, self, zmxP11GetPrivateKey, true, session, label, flags);
}

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XGetPrivateKeyX(
    JNIEnv *env, jobject self, jlong session, jstring label, jint flags) {
  return lookup(env, self, zmxP11GetPrivateKey, true, session, label, flags);
}

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XTokvaultGetPublicKeyX(
    JNIEnv *env, jobject self, jlong session, jstring label, jint flags) {
  return lookup(env, self, public_key, true, session, label, flags);
}

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XGetPublicKeyX(
    JNIEnv *env, jobject self, jlong session, jstring label, jint flags) {
  return lookup(env, self, public_key, true, session, label, flags);
}

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XTokvaultGetCertificateX(
    JNIEnv *env, jobject self, jlong session, jstring label, jint flags) {
  return lookup(env, self, zmxP11GetCertificate, false, session, label, flags);
}

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XGetCertificateX(
    JNIEnv *env, jobject self, jlong session, jstring label, jint flags) {
  return lookup(env, self, zmxP11GetCertificate, false, session, label, flags);
}

}  // extern "C"
