// Native methods that write certificates and keys to the token, import PFX
// files, generate key pairs, delete objects and look up GPKI certificates.
#include "com_kestrova_crypto_KVTokvault.h"
#include "jni/frame.h"
#include "jni/glue/token_keys.h"
#include "jni/glue/token_write.h"
#include "jni/results.h"

namespace {

typedef xrc write_fn(XP11SessionContext *, XHandle *, const char *, const char *, uint32_t);
typedef xrc text_fn(XP11SessionContext *, const char *, const char *, const char *, uint32_t);

xrc strings_ok(const jstr &a, const jstr &b) { return a.good() && b.good() ? XRC_OK : XRC_NO_MEMORY; }

jint write_handle(JNIEnv *env, jobject self, write_fn *fn, jlong session, jlong handle,
                  jstring label, jstring id, jint flags) {
  jframe f(env, self);
  XP11SessionContext *s = jsession(session);
  XHandle *h = jhandle(handle);
  jstr l(f, label), i(f, id);
  xrc rc = !s || !h ? XRC_BAD_ARG : strings_ok(l, i);
  if (rc == XRC_OK) rc = fn(s, h, l.p, i.p, static_cast<uint32_t>(flags));
  return jniCodeResult(f, rc);
}

jint write_text(JNIEnv *env, jobject self, text_fn *fn, jlong session, jstring text, jstring label,
                jstring id, jint flags) {
  jframe f(env, self);
  XP11SessionContext *s = jsession(session);
  jstr t(f, text), l(f, label), i(f, id);
  xrc rc = !s ? XRC_BAD_ARG : t.good() ? strings_ok(l, i) : XRC_NO_MEMORY;
  if (rc == XRC_OK) rc = fn(s, t.p, l.p, i.p, static_cast<uint32_t>(flags));
  return jniCodeResult(f, rc);
}

jlong generate(JNIEnv *env, jobject self, jlong session, jstring privLabel, jstring privId,
               jstring pubLabel, jstring pubId, jint bits, jint flags) {
  jframe f(env, self);
  XP11SessionContext *s = jsession(session);
  jstr pl(f, privLabel), pi(f, privId), ul(f, pubLabel), ui(f, pubId);
  XHandle *h = nullptr;
  xrc rc = !s ? XRC_BAD_ARG : strings_ok(pl, pi);
  if (rc == XRC_OK) rc = strings_ok(ul, ui);
  if (rc == XRC_OK)
    rc = zmxP11GenerateKeyPair(s, pl.p, pi.p, ul.p, ui.p, static_cast<uint32_t>(bits),
                               static_cast<uint32_t>(flags), &h);
  return jniTokenKeyResult(f, rc, h, s);
}

jint delete_key(JNIEnv *env, jobject self, jlong session, jlong key) {
  jframe f(env, self);
  XP11SessionContext *s = jsession(session);
  XHandle *h = jhandle(key);
  return jniCodeResult(f, s && h ? zmxP11DeleteKey(s, h) : XRC_BAD_ARG);
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XTokvaultWritePrivateKeyX(
    JNIEnv *env, jobject self, jlong session, jlong key, jstring label, jstring id, jint flags) {
  return write_handle(env, self, zmxP11WritePrivateKey, session, key, label, id, flags);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XTokvaultWritePublicKeyX(
    JNIEnv *env, jobject self, jlong session, jlong key, jstring label, jstring id, jint flags) {
  return write_handle(env, self, zmxP11WritePublicKey, session, key, label, id, flags);
}

JNIEXPORT void JNICALL Java_com_kestrova_crypto_KVTokvault_XTokvaultWriteCertificateX(
    JNIEnv *env, jobject self, jlong session, jlong cert, jstring label, jstring id, jint flags) {
  (void)write_handle(env, self, zmxP11WriteCertificate, session, cert, label, id, flags);
}

JNIEXPORT void JNICALL Java_com_kestrova_crypto_KVTokvault_XWriteCertificateX(
    JNIEnv *env, jobject self, jlong session, jlong cert, jstring label, jstring id, jint flags) {
  (void)write_handle(env, self, zmxP11WriteCertificate, session, cert, label, id, flags);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_P11WriteX509CertX(
    JNIEnv *env, jobject self, jlong session, jstring cert, jstring label, jstring id, jint flags) {
  return write_text(env, self, zmxP11WriteX509Cert, session, cert, label, id, flags);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_P11WriteP7CertX(
    JNIEnv *env, jobject self, jlong session, jstring p7, jstring label, jstring id, jint flags) {
  return write_text(env, self, zmxP11WriteP7Cert, session, p7, label, id, flags);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_Tokvault_1WritePFXX(
    JNIEnv *env, jobject self, jlong session, jbyteArray pfx, jstring password, jstring label,
    jstring id, jint flags) {
  jframe f(env, self);
  XP11SessionContext *s = jsession(session);
  jbytes der(f, pfx);
  jstr p(f, password), l(f, label), i(f, id);
  xrc rc = !s ? XRC_BAD_ARG : der.good() && p.good() ? strings_ok(l, i) : XRC_NO_MEMORY;
  if (rc == XRC_OK)
    rc = zmxP11WritePFX(s, der.data(), der.n, p.p, l.p, i.p, static_cast<uint32_t>(flags));
  return jniCodeResult(f, rc);
}

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XTokvaultGenerateKeyPairX(
    JNIEnv *env, jobject self, jlong session, jstring privLabel, jstring privId, jstring pubLabel,
    jstring pubId, jint bits, jint flags) {
  return generate(env, self, session, privLabel, privId, pubLabel, pubId, bits, flags);
}

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XGenerateKeyPairX(
    JNIEnv *env, jobject self, jlong session, jstring privLabel, jstring privId, jstring pubLabel,
    jstring pubId, jint bits, jint flags) {
  return generate(env, self, session, privLabel, privId, pubLabel, pubId, bits, flags);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XTokvaultDeleteKeyX(JNIEnv *env,
                                                                               jobject self,
                                                                               jlong session,
                                                                               jlong key) {
  return delete_key(env, self, session, key);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XDeleteKeyX(JNIEnv *env, jobject self,
                                                                       jlong session, jlong key) {
  return delete_key(env, self, session, key);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_P11DeleteObjectX(
    JNIEnv *env, jobject self, jlong session, jstring label, jint kind, jint isPrivate,
    jint flags) {
  jframe f(env, self);
  XP11SessionContext *s = jsession(session);
  jstr l(f, label);
  xrc rc = !s || !l.p ? (l.good() ? XRC_BAD_ARG : XRC_NO_MEMORY)
                      : zmxP11DeleteObject(s, l.p, static_cast<uint32_t>(kind),
                                           static_cast<uint8_t>(isPrivate),
                                           static_cast<uint32_t>(flags));
  return jniCodeResult(f, rc);
}

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_GPKI_1XGetPrivateKeyX(JNIEnv *env,
                                                                                 jobject self,
                                                                                 jlong session,
                                                                                 jint mask) {
  jframe f(env, self);
  XP11SessionContext *s = jsession(session);
  XHandle *h = nullptr;
  xrc rc = s ? zmxP11GpkiGetPrivateKey(s, static_cast<uint32_t>(mask), &h) : XRC_BAD_ARG;
  return jniTokenKeyResult(f, rc, h, s);
}

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_GPKI_1XGetCertificateX(
    JNIEnv *env, jobject self, jlong session, jint mask) {
  jframe f(env, self);
  XP11SessionContext *s = jsession(session);
  XHandle *h = nullptr;
  xrc rc = s ? zmxP11GpkiGetCertificate(s, static_cast<uint32_t>(mask), &h) : XRC_BAD_ARG;
  return jniHandleResult(f, rc, h);
}

}  // extern "C"
