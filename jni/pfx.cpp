// Native methods that take one key or certificate out of a PKCS#12 file.
#include "com_kestrova_crypto_KVTokvault.h"
#include "jni/frame.h"
#include "jni/results.h"
#include "pki/pfx.h"

namespace {

typedef xrc take_fn(XHandle *, int32_t, uint32_t, XHandle **);

jlong take(JNIEnv *env, jobject self, take_fn *fn, jbyteArray pfx, jstring password, jint index) {
  jframe f(env, self);
  jbytes der(f, pfx);
  jstr pass(f, password);
  XHandle *p12 = nullptr, *h = nullptr;
  xrc rc = XRC_NO_MEMORY;
  if (der.good() && pass.good())
    rc = zmxCryptDecodeObject(&p12, XH_PKCS12, der.data(), der.n, 0, nullptr);
  if (rc == XRC_OK) rc = zmxCryptPFXParse(p12, pass.p);
  if (rc == XRC_OK) rc = fn(p12, index, 0, &h);
  zmxCryptFreeHandle(p12);
  return jniHandleResult(f, rc, h);
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_PFX_1XGetPrivateKeyX(
    JNIEnv *env, jobject self, jbyteArray pfx, jstring password, jint index) {
  return take(env, self, zmxCryptPFXGetPrivateKey, pfx, password, index);
}

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_PFX_1XGetCertificateX(
    JNIEnv *env, jobject self, jbyteArray pfx, jstring password, jint index) {
  return take(env, self, zmxCryptPFXGetCertificate, pfx, password, index);
}

}  // extern "C"
