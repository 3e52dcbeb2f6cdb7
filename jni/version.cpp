// Version query and the release of engine handles.
#include "com_kestrova_crypto_KVTokvault.h"
#include "jni/frame.h"
#include "jni/live.h"
#include "pki/xhandle.h"
#include "platform/version.h"

extern "C" {

JNIEXPORT jstring JNICALL Java_com_kestrova_crypto_KVTokvault_GetNativeVersion(JNIEnv *env,
                                                                              jobject self) {
  jframe f(env, self);
  return jniNewString(f, KV_FILE_VERSION);
}

JNIEXPORT void JNICALL Java_com_kestrova_crypto_KVTokvault_XFreeHandleX(JNIEnv *, jobject,
                                                                       jlong handle) {
  jniFreeHandle(jptr<XHandle>(handle));
}

}  // extern "C"
