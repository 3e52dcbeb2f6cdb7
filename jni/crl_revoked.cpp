// Native methods that answer with revoked entries of a CRL as X509Revoked
// objects: by index, by serial text and by certificate.
#include "com_kestrova_crypto_KVTokvault.h"
#include "jni/frame.h"
#include "jni/live.h"
#include "jni/value_objects.h"
#include "pki/crl.h"

namespace {

// X509Revoked(serial, date, reason) when the core found an entry; the serial
// blob is released on every path.
jobject revoked_result(jframe &f, xrc rc, XBlob *serial, const char *date, uint32_t reason) {
  jobject r = nullptr;
  if (rc == XRC_OK && reason != 0) {
    jbyteArray bytes = jniNewBytes(f, serial->data, serial->length);
    jstring text = f.saved ? nullptr : jniNewString(f, date);
    if (!f.saved) r = jniNewObject(f, JV_REVOKED, bytes, text, static_cast<jint>(reason));
    f.env->DeleteLocalRef(bytes);
    f.env->DeleteLocalRef(text);
  }
  zmxCryptFreeBlob(serial);
  f.finish(rc);
  return r;
}

}  // namespace

extern "C" {

// A negative index is outside the list (5001).
JNIEXPORT jobject JNICALL Java_com_kestrova_crypto_KVTokvault_XCRLGetRevokedInfoX(JNIEnv *env,
                                                                                  jobject self,
                                                                                  jlong crl,
                                                                                  jint index) {
  jframe f(env, self);
  XBlob serial = {0, nullptr};
  char date[32] = {};
  uint32_t reason = 0;
  xrc rc =
      zmxCryptCRLGetRevokedInfo(jhandle(crl), static_cast<uint32_t>(index), &serial, date, &reason);
  return revoked_result(f, rc, &serial, date, reason);
}

// Null with "ErrorCode" 0 when the serial is not listed.
JNIEXPORT jobject JNICALL Java_com_kestrova_crypto_KVTokvault_XCRLRevokedX__JLjava_lang_String_2(
    JNIEnv *env, jobject self, jlong crl, jstring serial) {
  jframe f(env, self);
  XBlob found = {0, nullptr};
  char date[32] = {};
  uint32_t reason = 0;
  xrc rc = XRC_NO_MEMORY;
  {
    jutf8 s(f, serial);
    if (s.good()) rc = zmxCryptCRLFindRevokedSerial(jhandle(crl), s.p, date, &reason, &found);
  }
  return revoked_result(f, rc, &found, date, reason);
}

JNIEXPORT jobject JNICALL Java_com_kestrova_crypto_KVTokvault_XCRLRevokedX__JJ(JNIEnv *env,
                                                                               jobject self,
                                                                               jlong crl,
                                                                               jlong cert) {
  jframe f(env, self);
  XBlob found = {0, nullptr};
  char date[32] = {};
  uint32_t reason = 0;
  xrc rc = zmxCryptCRLFindRevokedCert(jhandle(crl), jhandle(cert), date, &reason, &found);
  return revoked_result(f, rc, &found, date, reason);
}

}  // extern "C"
