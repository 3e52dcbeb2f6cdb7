// Native methods of PKCS#7 verification and their output fields.
#include <initializer_list>

#include "com_kestrova_crypto_KVTokvault.h"
#include "jni/frame.h"
#include "jni/results.h"
#include "pki/pkcs7_verify.h"

extern "C" {

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XPKCS7VerifyX(
    JNIEnv *env, jobject self, jlong store, jlong pkcs7, jbyteArray content, jstring criteria,
    jint index, jint flags, jint time) {
  jframe f(env, self);
  jbytes c(f, content);
  jutf8 k(f, criteria);
  // The previous call's handles go first, whatever this one gives.
  for (const char *field : {"hSignerCert", "hSignerInfo"})
    if (jlong old = jniGetLongField(f, f.self, field)) jniFreeHandle(jptr<XHandle>(old));
  XHandle *si = nullptr, *cert = nullptr;
  xrc rc = XRC_NO_MEMORY;
  if (c.good() && k.good())
    rc = zmxCryptPKCS7Verify(jhandle(store), jhandle(pkcs7), c.data(), c.n, k.p, index,
                             static_cast<uint32_t>(flags), time, &si, &cert);
  if (rc == XRC_OK && !jniKeepHandle(si)) {  // si released
    zmxCryptFreeHandle(cert);
    si = cert = nullptr;
    rc = XRC_NO_MEMORY;
  }
  if (rc == XRC_OK && !jniKeepHandle(cert)) {  // cert released
    jniFreeHandle(si);
    si = cert = nullptr;
    rc = XRC_NO_MEMORY;
  }
  jniSetLongField(f, f.self, "hSignerCert", jlong_of(cert));
  jniSetLongField(f, f.self, "hSignerInfo", jlong_of(si));
  return jniCodeResult(f, rc);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_PKCS7VerifyX(
    JNIEnv *env, jobject self, jlong store, jstring pkcs7, jbyteArray content, jstring criteria,
    jint flags, jint requiredKeyUsage, jint time) {
  jframe f(env, self);
  jstr text(f, pkcs7);
  jbytes c(f, content);
  jutf8 k(f, criteria);
  char *siText = nullptr, *certText = nullptr;
  xrc rc = XRC_NO_MEMORY;
  if (text.good() && c.good() && k.good())
    rc = zmxCryptPKCS7VerifyText(jhandle(store), text.p, c.p ? c.data() : nullptr, c.n, k.p,
                                 static_cast<uint32_t>(flags),
                                 static_cast<uint32_t>(requiredKeyUsage), time, &siText, &certText);
  // Only a verification that passed replaces the texts of the last one.
  if (rc == XRC_OK && (jniSetStringField(f, f.self, "strSignerInfo", siText) != 0 ||
                       jniSetStringField(f, f.self, "strSignerCert", certText) != 0))
    rc = XRC_NO_MEMORY;
  zmxCryptFree(siText);
  zmxCryptFree(certText);
  return jniCodeResult(f, rc);
}

}  // extern "C"
