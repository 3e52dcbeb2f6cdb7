// Native methods that sign PKCS#7 and open envelopes with token keys.
#include "com_kestrova_crypto_KVTokvault.h"
#include "jni/frame.h"
#include "jni/glue/token_sign.h"
#include "jni/results.h"

namespace {

jstring sign(JNIEnv *env, jobject self, jlong session, jstring label, jlong store,
             jbyteArray data, jint flags, jint hash) {
  jframe f(env, self);
  XP11SessionContext *s = jsession(session);
  jstr l(f, label);
  jbytes d(f, data);
  char *text = nullptr;
  xrc rc = !s ? XRC_BAD_ARG : !d.p && d.good() ? XRC_BAD_ARG : XRC_NO_MEMORY;
  if (s && l.good() && d.p)
    rc = zmxP11Sign(s, l.p, jhandle(store), d.data(), d.n, static_cast<uint32_t>(flags),
                    static_cast<uint32_t>(hash), &text);
  return jniTextResult(f, rc, text);
}

jbyteArray decrypt(jframe &f, jlong session, jstring label, const char *envelope, bool good,
                   jint flags) {
  XP11SessionContext *s = jsession(session);
  jstr l(f, label);
  XBlob out = {0, nullptr};
  xrc rc = !s ? XRC_BAD_ARG : good && l.good() ? XRC_OK : XRC_NO_MEMORY;
  if (rc == XRC_OK)
    rc = zmxP11Decrypt(s, l.p, envelope, static_cast<uint32_t>(flags), &out.data, &out.length);
  return jniBlobResult(f, rc, &out);
}

}  // namespace

extern "C" {

JNIEXPORT jstring JNICALL Java_com_kestrova_crypto_KVTokvault_KVP11SignX(
    JNIEnv *env, jobject self, jlong session, jstring label, jlong store, jbyteArray data,
    jint flags, jint hash) {
  return sign(env, self, session, label, store, data, flags, hash);
}

JNIEXPORT jstring JNICALL Java_com_kestrova_crypto_KVTokvault_P11SignX(
    JNIEnv *env, jobject self, jlong session, jstring label, jlong store, jbyteArray data,
    jint flags, jint hash) {
  return sign(env, self, session, label, store, data, flags, hash);
}

JNIEXPORT jstring JNICALL Java_com_kestrova_crypto_KVTokvault_P11SignByCertStringX(
    JNIEnv *env, jobject self, jlong session, jstring cert, jstring keyLabel, jlong store,
    jbyteArray data, jint flags) {
  jframe f(env, self);
  XP11SessionContext *s = jsession(session);
  jstr c(f, cert), l(f, keyLabel);
  jbytes d(f, data);
  char *text = nullptr;
  xrc rc = !s ? XRC_BAD_ARG : XRC_NO_MEMORY;
  if (s && c.good() && l.good() && d.good())
    rc = d.p ? zmxP11SignByCertString(s, c.p, l.p, jhandle(store), d.data(), d.n,
                                      static_cast<uint32_t>(flags), 0, &text)
             : XRC_BAD_ARG;
  return jniTextResult(f, rc, text);
}

JNIEXPORT jbyteArray JNICALL Java_com_kestrova_crypto_KVTokvault_P11DecryptX(
    JNIEnv *env, jobject self, jlong session, jstring label, jstring envelope, jint flags) {
  jframe f(env, self);
  jstr e(f, envelope);
  return decrypt(f, session, label, e.p, e.good(), flags);
}

JNIEXPORT jbyteArray JNICALL Java_com_kestrova_crypto_KVTokvault_KVP11DecryptX(
    JNIEnv *env, jobject self, jlong session, jstring label, jbyteArray envelope, jint flags) {
  jframe f(env, self);
  jtext e(f, envelope);
  return decrypt(f, session, label, e.p, !e.failed, flags);
}

}  // extern "C"
