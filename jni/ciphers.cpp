// Native methods for password-based symmetric keys and their messages.
#include "com_kestrova_crypto_KVTokvault.h"
#include "jni/frame.h"
#include "jni/results.h"
#include "pki/cipher.h"

namespace {

// Length of a non-null array (GetArrayLength throws nothing for one).
bool array_length(jframe &f, jbyteArray a, size_t *n) {
  if (!a) return false;
  jsize len = f.env->GetArrayLength(a);
  if (len < 0) return false;
  *n = static_cast<size_t>(len);
  return true;
}

// offset and offset + length within an array of n bytes, in size_t.
bool in_range(jint offset, jint length, size_t n) {
  return offset >= 0 && length >= 0 &&
         static_cast<size_t>(offset) + static_cast<size_t>(length) <= n;
}

// An Update step on input[inOff, inOff + length) into output[outOff, end):
// both arrays are pinned together and the core writes straight into the
// output; no JNI call is made while they are pinned.
xrc update(jframe &f, XHandle *key, bool encrypt, jbyteArray input, jint inOff, jint length,
           jbyteArray output, jint outOff, uint32_t *written) {
  size_t inLen = 0, outLen = 0;
  if (!array_length(f, input, &inLen) || !array_length(f, output, &outLen) ||
      !in_range(inOff, length, inLen) || !in_range(outOff, 0, outLen))
    return XRC_BAD_ARG;
  JNIEnv *env = f.env;
  auto *in = static_cast<uint8_t *>(env->GetPrimitiveArrayCritical(input, nullptr));
  auto *out =
      in ? static_cast<uint8_t *>(env->GetPrimitiveArrayCritical(output, nullptr)) : nullptr;
  xrc rc = XRC_NO_MEMORY;
  if (in && out)
    rc = zmx_sym_update(key, encrypt, in + inOff, static_cast<size_t>(length), out + outOff,
                        outLen - static_cast<size_t>(outOff), written);
  if (out) env->ReleasePrimitiveArrayCritical(output, out, 0);
  if (in) env->ReleasePrimitiveArrayCritical(input, in, JNI_ABORT);
  if (!in || !out) (void)f.ok();  // a failed pin's exception is thrown again at the end
  return rc;
}

jint update_method(JNIEnv *env, jobject self, bool encrypt, jlong key, jbyteArray input, jint inOff,
                   jint length, jbyteArray output, jint outOff) {
  jframe f(env, self);
  uint32_t n = 0;
  xrc rc = update(f, jhandle(key), encrypt, input, inOff, length, output, outOff, &n);
  f.finish(rc);
  return rc == XRC_OK ? static_cast<jint>(n) : -1;
}

// A Final step writes at most one block: into the frame's buffer, then into
// the output array at outOff when it fits there.
jint final_method(JNIEnv *env, jobject self, bool encrypt, jlong key, jbyteArray output,
                  jint outOff) {
  jframe f(env, self);
  uint8_t buf[2 * kSymMaxBlock];
  uint32_t n = 0;
  size_t outLen = 0;
  xrc rc = XRC_BAD_ARG;
  if (array_length(f, output, &outLen) && in_range(outOff, 0, outLen)) {
    size_t room = outLen - static_cast<size_t>(outOff);
    rc = zmx_sym_final(jhandle(key), encrypt, buf, room < sizeof(buf) ? room : sizeof(buf), &n, 0);
    if (rc == XRC_OK && n) {
      env->SetByteArrayRegion(output, outOff, static_cast<jsize>(n),
                              reinterpret_cast<const jbyte *>(buf));
      if (!f.ok()) rc = XRC_NO_MEMORY;
    }
  }
  kv_wipe(buf, sizeof(buf));
  f.finish(rc);
  return rc == XRC_OK ? static_cast<jint>(n) : -1;
}

jint init_method(JNIEnv *env, jobject self, bool encrypt, jlong key, jbyteArray iv) {
  jframe f(env, self);
  jbytes v(f, iv);
  xrc rc = XRC_NO_MEMORY;
  if (v.good()) rc = zmx_sym_init(jhandle(key), encrypt, v.data(), v.n, 0);
  return jniCodeResult(f, rc);
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XGenerateKeyX(
    JNIEnv *env, jobject self, jint algorithm, jstring password, jbyteArray salt, jint iterations,
    jint flags) {
  jframe f(env, self);
  jstr pw(f, password);
  jbytes s(f, salt);
  XHandle *h = nullptr;
  xrc rc = XRC_NO_MEMORY;
  if (pw.good() && s.good())
    rc = zmxCryptGenerateKey(static_cast<uint32_t>(algorithm), pw.p, s.data(), s.n,
                             static_cast<uint32_t>(iterations), static_cast<uint32_t>(flags), &h);
  // A failure answers its code as the long, too.
  jlong r = jniHandleResult(f, rc, h);
  return r ? r : static_cast<jlong>(rc != XRC_OK ? rc : XRC_NO_MEMORY);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XEncryptInitX(JNIEnv *env, jobject self,
                                                                         jlong key, jbyteArray iv) {
  return init_method(env, self, true, key, iv);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XDecryptInitX(JNIEnv *env, jobject self,
                                                                         jlong key, jbyteArray iv) {
  return init_method(env, self, false, key, iv);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XEncryptUpdateX(
    JNIEnv *env, jobject self, jlong key, jbyteArray input, jint inputOffset, jint length,
    jbyteArray output, jint outputOffset) {
  return update_method(env, self, true, key, input, inputOffset, length, output, outputOffset);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XDecryptUpdateX(
    JNIEnv *env, jobject self, jlong key, jbyteArray input, jint inputOffset, jint length,
    jbyteArray output, jint outputOffset) {
  return update_method(env, self, false, key, input, inputOffset, length, output, outputOffset);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XEncryptFinalX(JNIEnv *env, jobject self,
                                                                          jlong key,
                                                                          jbyteArray output,
                                                                          jint outputOffset) {
  return final_method(env, self, true, key, output, outputOffset);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XDecryptFinalX(JNIEnv *env, jobject self,
                                                                          jlong key,
                                                                          jbyteArray output,
                                                                          jint outputOffset) {
  return final_method(env, self, false, key, output, outputOffset);
}

// Kept for callers of the old interface: it has no effect.
JNIEXPORT void JNICALL Java_com_kestrova_crypto_KVTokvault_XCheckKeyUsage(JNIEnv *, jobject, jint) {
}

}  // extern "C"
