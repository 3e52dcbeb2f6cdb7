// Native methods that build, read, sign and verify certificates, and the
// key-pair check.
#include <cstdio>

#include "com_kestrova_crypto_KVTokvault.h"
#include "jni/authority_key_id.h"
#include "jni/frame.h"
#include "jni/results.h"
#include "pki/certs.h"

namespace {

typedef xrc text_getter(XHandle *, int32_t, char **);
typedef xrc time_getter(XHandle *, int32_t, char *);
typedef xrc text_setter(XHandle *, const char *);

jstring get_text(JNIEnv *env, jobject self, text_getter *fn, jlong cert, jint format) {
  jframe f(env, self);
  char *text = nullptr;
  xrc rc = fn(jhandle(cert), format, &text);
  return jniTextResult(f, rc, text);
}

jstring get_time(JNIEnv *env, jobject self, time_getter *fn, jlong cert, jint format) {
  jframe f(env, self);
  char buf[20] = {};
  xrc rc = fn(jhandle(cert), format, buf);
  jstring r = rc == XRC_OK ? jniNewString(f, buf) : nullptr;
  f.finish(rc);
  return r;
}

jint set_text(JNIEnv *env, jobject self, text_setter *fn, jlong cert, jstring text) {
  jframe f(env, self);
  jutf8 t(f, text);
  return jniCodeResult(f, t.good() ? fn(jhandle(cert), t.p) : XRC_NO_MEMORY);
}

// Extensions whose value is the array's bytes.
jint set_bytes(JNIEnv *env, jobject self, const char *name, jlong cert, jbyteArray bytes,
               jboolean critical) {
  jframe f(env, self);
  jbytes b(f, bytes);
  XBlob value = {b.n, reinterpret_cast<uint8_t *>(b.p)};
  xrc rc = b.good() ? zmxCryptCertSetExtension(jhandle(cert), name, &value, critical)
                    : XRC_NO_MEMORY;
  return jniCodeResult(f, rc);
}

jint set_ext_text(jframe &f, jlong cert, const char *name, jstring value, jboolean critical,
                  bool checked) {
  jutf8 v(f, value);
  if (!v.good()) return jniCodeResult(f, XRC_NO_MEMORY);
  XHandle *h = jhandle(cert);
  xrc rc = checked ? zmxCryptCertSetExtensionText(h, name, v.p, critical)
                   : zmxCryptCertSetExtension(h, name, v.p, critical);
  return jniCodeResult(f, rc);
}

}  // namespace

jakid::jakid(jframe &fr, jobjectArray parts, bool mismatchIsAbsent)
    : f(fr), issuer8(fr, nullptr), mismatchAbsent(mismatchIsAbsent) {
  if (!parts || !f.ok()) return;
  bad = !take(parts) || !classes_match() || !pin();
}

bool jakid::take(jobjectArray parts) {
  jsize n = f.env->GetArrayLength(parts);
  jobject e[3] = {};
  for (jsize i = 0; i < 3 && i < n && f.ok(); i++) e[i] = f.env->GetObjectArrayElement(parts, i);
  key = static_cast<jbyteArray>(e[0]);
  issuer = static_cast<jstring>(e[1]);
  serial = static_cast<jstring>(e[2]);
  return f.ok();
}

bool jakid::classes_match() {
  JNIEnv *env = f.env;
  jclass bytes = env->FindClass("[B");
  jclass text = f.ok() ? env->FindClass("java/lang/String") : nullptr;
  // An element that fits, or one dropped as absent.
  auto fits = [&](auto *element, jclass c) {
    if (!*element || env->IsInstanceOf(*element, c)) return true;
    if (!mismatchAbsent) return false;
    env->DeleteLocalRef(*element);
    *element = nullptr;
    return true;
  };
  bool ok = f.ok() && bytes && text && fits(&key, bytes) && fits(&issuer, text) &&
            fits(&serial, text);
  env->DeleteLocalRef(bytes);
  env->DeleteLocalRef(text);
  return ok && f.ok();
}

bool jakid::pin() {
  JNIEnv *env = f.env;
  if (key) {
    jsize len = env->GetArrayLength(key);
    if (f.ok()) keyp = env->GetByteArrayElements(key, nullptr);
    if (!f.ok()) keyp = nullptr;
    if (!keyp) return false;
    blob = {static_cast<uint32_t>(len), reinterpret_cast<uint8_t *>(keyp)};
    value.keyId = &blob;
  }
  if (issuer) {
    issuer8.take(issuer);
    if (!issuer8.p) return false;
    value.issuer = issuer8.p;
  }
  if (serial) {
    serialp = value.serial = env->GetStringUTFChars(serial, nullptr);
    if (!f.ok() || !serialp) return false;
  }
  return true;
}

jakid::~jakid() {
  JNIEnv *env = f.env;
  if (keyp) env->ReleaseByteArrayElements(key, keyp, 0);
  if (serialp) env->ReleaseStringUTFChars(serial, serialp);
  env->DeleteLocalRef(key);
  env->DeleteLocalRef(issuer);
  env->DeleteLocalRef(serial);
}

extern "C" {

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XCertficiateCreateX(JNIEnv *env,
                                                                               jobject self) {
  jframe f(env, self);
  XHandle *h = nullptr;
  xrc rc = zmxCryptCertificateCreate(&h);
  return jniHandleResult(f, rc, h);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XCertSetSerialNumberX(
    JNIEnv *env, jobject self, jlong cert, jstring serial) {
  return set_text(env, self, zmxCryptCertSetSerialNumber, cert, serial);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XCertSetIssuerX__JJ(
    JNIEnv *env, jobject self, jlong cert, jlong issuerCert) {
  jframe f(env, self);
  return jniCodeResult(f,
                       zmxCryptCertSetIssuerByCert(jhandle(cert), jhandle(issuerCert)));
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XCertSetIssuerX__JLjava_lang_String_2(
    JNIEnv *env, jobject self, jlong cert, jstring issuer) {
  return set_text(env, self, zmxCryptCertSetIssuer, cert, issuer);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XCertSetSubjectX(JNIEnv *env,
                                                                           jobject self,
                                                                           jlong cert,
                                                                           jstring subject) {
  return set_text(env, self, zmxCryptCertSetSubject, cert, subject);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XCertSetNotBeforeX(JNIEnv *env,
                                                                             jobject self,
                                                                             jlong cert,
                                                                             jstring time) {
  return set_text(env, self, zmxCryptCertSetNotBefore, cert, time);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XCertSetNotAfterX(JNIEnv *env,
                                                                            jobject self,
                                                                            jlong cert,
                                                                            jstring time) {
  return set_text(env, self, zmxCryptCertSetNotAfter, cert, time);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XCertSetPubliccKeyX(JNIEnv *env,
                                                                              jobject self,
                                                                              jlong cert,
                                                                              jlong key) {
  jframe f(env, self);
  return jniCodeResult(f, zmxCryptCertSetPublicKey(jhandle(cert), jhandle(key)));
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XCertSetBasicConstraintsX(
    JNIEnv *env, jobject self, jlong cert, jboolean ca, jint pathLength, jboolean critical) {
  jframe f(env, self);
  char value[40] = "CA:FALSE";
  if (ca && pathLength >= 0)
    std::snprintf(value, sizeof(value), "CA:TRUE,pathlen:%d", static_cast<int>(pathLength));
  else if (ca)
    std::snprintf(value, sizeof(value), "CA:TRUE");
  return jniCodeResult(
      f, zmxCryptCertSetExtension(jhandle(cert), "basicConstraints", value, critical));
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XCertSetKeyUsageX(
    JNIEnv *env, jobject self, jlong cert, jbyteArray bits, jboolean critical) {
  return set_bytes(env, self, "keyUsage", cert, bits, critical);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XCertSetExtendedKeyUsageX(
    JNIEnv *env, jobject self, jlong cert, jbyteArray mask, jboolean critical) {
  return set_bytes(env, self, "extendedKeyUsage", cert, mask, critical);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XCertSetSubjectKeyIdentifierX(
    JNIEnv *env, jobject self, jlong cert, jbyteArray keyId, jboolean critical) {
  return set_bytes(env, self, "subjectKeyIdentifier", cert, keyId, critical);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XCertSetNetscapeCertTypeX(
    JNIEnv *env, jobject self, jlong cert, jbyteArray bits, jboolean critical) {
  return set_bytes(env, self, "nsCertType", cert, bits, critical);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XCertSetAuthorityKeyIdentifierX(
    JNIEnv *env, jobject self, jlong cert, jobjectArray parts, jboolean critical) {
  jframe f(env, self);
  xrc rc = XRC_BAD_ARG;
  {
    jakid a(f, parts);
    if (!a.bad)
      rc = zmxCryptCertSetExtension(jhandle(cert), "authorityKeyIdentifier", &a.value,
                                    critical);
  }
  return jniCodeResult(f, rc);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XCertSetCRLDistributionPointsX(
    JNIEnv *env, jobject self, jlong cert, jstring value, jboolean critical) {
  jframe f(env, self);
  return set_ext_text(f, cert, "crlDistributionPoints", value, critical, false);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XCertSetExtensionX(
    JNIEnv *env, jobject self, jlong cert, jstring name, jstring value, jboolean critical) {
  jframe f(env, self);
  jstr n(f, name);
  return set_ext_text(f, cert, n.p, value, critical, true);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XCertSetExtensionByOIDX(
    JNIEnv *env, jobject self, jlong cert, jstring oid, jstring value, jboolean critical) {
  jframe f(env, self);
  jstr o(f, oid);
  jutf8 v(f, value);
  xrc rc = XRC_NO_MEMORY;
  if (o.good() && v.good()) rc = zmxCryptCertSetExtensionByOID(jhandle(cert), o.p, v.p, critical);
  return jniCodeResult(f, rc);
}

JNIEXPORT jbyteArray JNICALL Java_com_kestrova_crypto_KVTokvault_XCertGetSerialNumberX(
    JNIEnv *env, jobject self, jlong cert, jint) {
  jframe f(env, self);
  XBlob out = {0, nullptr};
  xrc rc = zmxCryptCertGetSerialNumber(jhandle(cert), &out);
  return jniBlobResult(f, rc, &out);
}

JNIEXPORT jstring JNICALL Java_com_kestrova_crypto_KVTokvault_XCertGetSubjectX(JNIEnv *env,
                                                                              jobject self,
                                                                              jlong cert,
                                                                              jint format) {
  return get_text(env, self, zmxCryptCertGetSubject, cert, format);
}

JNIEXPORT jstring JNICALL Java_com_kestrova_crypto_KVTokvault_XCertGetIssuerX(JNIEnv *env,
                                                                             jobject self,
                                                                             jlong cert,
                                                                             jint format) {
  return get_text(env, self, zmxCryptCertGetIssuer, cert, format);
}

JNIEXPORT jstring JNICALL Java_com_kestrova_crypto_KVTokvault_XCertGetNotBeforeX(JNIEnv *env,
                                                                                jobject self,
                                                                                jlong cert,
                                                                                jint format) {
  return get_time(env, self, zmxCryptCertGetNotBefore, cert, format);
}

JNIEXPORT jstring JNICALL Java_com_kestrova_crypto_KVTokvault_XCertGetNotAfterX(JNIEnv *env,
                                                                               jobject self,
                                                                               jlong cert,
                                                                               jint format) {
  return get_time(env, self, zmxCryptCertGetNotAfter, cert, format);
}

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XCertGetPublicKeyX(JNIEnv *env,
                                                                              jobject self,
                                                                              jlong cert) {
  jframe f(env, self);
  XHandle *h = nullptr;
  xrc rc = zmxCryptCertGetPublicKey(jhandle(cert), &h);
  return jniHandleResult(f, rc, h);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XCertGetKeyUsagesX(JNIEnv *env,
                                                                             jobject self,
                                                                             jlong cert) {
  jframe f(env, self);
  uint32_t mask = 0;
  xrc rc = zmxCryptCertGetKeyUsages(jhandle(cert), &mask);
  f.finish(rc);
  return rc == XRC_OK ? static_cast<jint>(mask) : 0;
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XSignObjectX(JNIEnv *env,
                                                                       jobject self,
                                                                       jlong object, jlong key,
                                                                       jint hash) {
  jframe f(env, self);
  return jniCodeResult(f, zmxCryptSignObject(jhandle(object), jhandle(key),
                                             static_cast<uint32_t>(hash)));
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XVerifyObjectX(JNIEnv *env,
                                                                         jobject self,
                                                                         jlong object, jlong key,
                                                                         jint) {
  jframe f(env, self);
  return jniCodeResult(f, zmxCryptVerifyObject(jhandle(object), jhandle(key)));
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XCheckKeyPairX(JNIEnv *env,
                                                                         jobject self, jlong key,
                                                                         jlong otherKey) {
  jframe f(env, self);
  return jniCodeResult(f, zmxCryptCheckKeyPair(jhandle(key), jhandle(otherKey)));
}

}  // extern "C"
