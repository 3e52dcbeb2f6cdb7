// Native methods that build and read CRLs: issuer, update times,
// extensions, revoked entries, sorting and counting.
#include "com_kestrova_crypto_KVTokvault.h"
#include "jni/authority_key_id.h"
#include "jni/frame.h"
#include "jni/live.h"
#include "jni/results.h"
#include "pki/crl.h"

namespace {

typedef xrc text_setter(XHandle *, const char *);
typedef xrc time_getter(XHandle *, int32_t, char *);

jint set_text(JNIEnv *env, jobject self, text_setter *fn, jlong crl, jstring text) {
  jframe f(env, self);
  jutf8 t(f, text);
  return jniCodeResult(f, t.good() ? fn(jhandle(crl), t.p) : XRC_NO_MEMORY);
}

jstring get_time(JNIEnv *env, jobject self, time_getter *fn, jlong crl, jint format) {
  jframe f(env, self);
  char date[kCrlDateText] = {};
  xrc rc = fn(jhandle(crl), format, date);
  jstring r = rc == XRC_OK ? jniNewString(f, date) : nullptr;
  f.finish(rc);
  return r;
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XCRLCreateX(JNIEnv *env, jobject self) {
  jframe f(env, self);
  XHandle *h = nullptr;
  xrc rc = zmxCryptCRLCreate(&h);
  return jniHandleResult(f, rc, h);
}

JNIEXPORT jstring JNICALL Java_com_kestrova_crypto_KVTokvault_XCRLGetIssuerX(JNIEnv *env,
                                                                             jobject self,
                                                                             jlong crl,
                                                                             jint format) {
  jframe f(env, self);
  char *text = nullptr;
  xrc rc = zmxCryptCRLGetIssuer(jhandle(crl), format, &text);
  return jniTextResult(f, rc, text);
}

JNIEXPORT jstring JNICALL Java_com_kestrova_crypto_KVTokvault_XCRLGetLastUpdateX(JNIEnv *env,
                                                                                 jobject self,
                                                                                 jlong crl,
                                                                                 jint format) {
  return get_time(env, self, zmxCryptCRLGetLastUpdate, crl, format);
}

JNIEXPORT jstring JNICALL Java_com_kestrova_crypto_KVTokvault_XCRLGetNextUpdateX(JNIEnv *env,
                                                                                 jobject self,
                                                                                 jlong crl,
                                                                                 jint format) {
  return get_time(env, self, zmxCryptCRLGetNextUpdate, crl, format);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XCRLSetLastUpdateX(JNIEnv *env,
                                                                              jobject self,
                                                                              jlong crl,
                                                                              jstring time) {
  return set_text(env, self, zmxCryptCRLSetLastUpdate, crl, time);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XCRLSetNextUpdateX(JNIEnv *env,
                                                                              jobject self,
                                                                              jlong crl,
                                                                              jstring time) {
  return set_text(env, self, zmxCryptCRLSetNextUpdate, crl, time);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XCRLSetIssuerX__JLjava_lang_String_2(
    JNIEnv *env, jobject self, jlong crl, jstring issuer) {
  return set_text(env, self, zmxCryptCRLSetIssuer, crl, issuer);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XCRLSetIssuerX__JJ(JNIEnv *env,
                                                                              jobject self,
                                                                              jlong crl,
                                                                              jlong cert) {
  jframe f(env, self);
  return jniCodeResult(f, zmxCryptCRLSetIssuerByCert(jhandle(crl), jhandle(cert)));
}

// Elements of another class than the slot's count as absent.
JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XCRLSetAuthorityKeyIdentifierX(
    JNIEnv *env, jobject self, jlong crl, jobjectArray parts, jboolean critical) {
  jframe f(env, self);
  xrc rc = XRC_NO_MEMORY;
  {
    jakid a(f, parts, true);
    if (!a.bad)
      rc = zmxCryptCRLSetExtension(jhandle(crl), "authorityKeyIdentifier", &a.value, critical);
  }
  return jniCodeResult(f, rc);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XCRLSetCRLNumberX(
    JNIEnv *env, jobject self, jlong crl, jbyteArray number, jboolean critical) {
  jframe f(env, self);
  jbytes b(f, number);
  XBlob value = {b.n, reinterpret_cast<uint8_t *>(b.p)};
  xrc rc = b.good() ? zmxCryptCRLSetExtension(jhandle(crl), "crlNumber", &value, critical)
                    : XRC_NO_MEMORY;
  return jniCodeResult(f, rc);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XCRLSortRevoked(JNIEnv *env,
                                                                           jobject self, jlong crl,
                                                                           jint) {
  jframe f(env, self);
  return jniCodeResult(f, zmxCryptCRLSortRevoked(jhandle(crl)));
}

JNIEXPORT jint JNICALL
Java_com_kestrova_crypto_KVTokvault_XCRLAddRevokedX__JLjava_lang_String_2Ljava_lang_String_2I(
    JNIEnv *env, jobject self, jlong crl, jstring serial, jstring date, jint reason) {
  jframe f(env, self);
  jutf8 s(f, serial), d(f, date);
  xrc rc = XRC_NO_MEMORY;
  if (s.good() && d.good()) rc = zmxCryptCRLAddRevokedSerial(jhandle(crl), s.p, d.p, reason);
  return jniCodeResult(f, rc);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XCRLAddRevokedX__JJLjava_lang_String_2I(
    JNIEnv *env, jobject self, jlong crl, jlong cert, jstring date, jint reason) {
  jframe f(env, self);
  jutf8 d(f, date);
  xrc rc = d.good() ? zmxCryptCRLAddRevokedCert(jhandle(crl), jhandle(cert), d.p, reason)
                    : XRC_NO_MEMORY;
  return jniCodeResult(f, rc);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XCRLRevokedCountX(JNIEnv *env,
                                                                             jobject self,
                                                                             jlong crl) {
  jframe f(env, self);
  uint32_t n = 0;
  xrc rc = zmxCryptCRLRevokedCount(jhandle(crl), &n);
  f.finish(rc);
  return rc == XRC_OK && n <= INT32_MAX ? static_cast<jint>(n) : 0;
}

}  // extern "C"
