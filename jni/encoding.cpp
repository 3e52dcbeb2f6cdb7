// Object encoding and decoding, and Base64/PEM text conversion.
#include "com_kestrova_crypto_KVTokvault.h"
#include "jni/frame.h"
#include "jni/results.h"
#include "pki/textcodec.h"
#include "pki/xhandle.h"

namespace {

jbyteArray encode_object(jframe &f, jlong handle, jint type, jint format, jbyteArray extra,
                         bool withExtra) {
  jtext x(f, extra);
  XBlob out = {0, nullptr};
  xrc rc = XRC_NO_MEMORY;
  if (!x.failed)
    rc = zmxCryptEncodeObject(jhandle(handle), static_cast<uint32_t>(type), &out,
                              static_cast<uint32_t>(format), withExtra ? x.p : nullptr);
  return jniBlobResult(f, rc, &out);
}

jlong decode_object(jframe &f, jint type, jbyteArray data, jint format, jbyteArray extra,
                    bool withExtra) {
  jbytes d(f, data);
  jtext x(f, extra);
  XHandle *h = nullptr;
  xrc rc = XRC_NO_MEMORY;
  if (d.good() && !x.failed)
    rc = zmxCryptDecodeObject(&h, type, d.data(), d.n, static_cast<uint32_t>(format),
                              withExtra ? x.p : nullptr);
  return jniHandleResult(f, rc, h);
}

// PEM text of n bytes; null when the core fails.
jstring pem_encode(jframe &f, const uint8_t *data, uint32_t n, const jstr &label) {
  XBlob out = {0, nullptr};
  xrc rc = XRC_NO_MEMORY;
  if (label.good()) rc = zmxCryptPEMEncode(data, n, &out, label.p);
  return jniBlobTextResult(f, rc, &out);
}

}  // namespace

extern "C" {

JNIEXPORT jbyteArray JNICALL Java_com_kestrova_crypto_KVTokvault_XEncodeObjectX__JII(
    JNIEnv *env, jobject self, jlong handle, jint type, jint format) {
  jframe f(env, self);
  return encode_object(f, handle, type, format, nullptr, false);
}

JNIEXPORT jbyteArray JNICALL Java_com_kestrova_crypto_KVTokvault_XEncodeObjectX__JII_3B(
    JNIEnv *env, jobject self, jlong handle, jint type, jint format, jbyteArray extra) {
  jframe f(env, self);
  return encode_object(f, handle, type, format, extra, true);
}

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XDecodeObjectX__I_3BI(
    JNIEnv *env, jobject self, jint type, jbyteArray data, jint format) {
  jframe f(env, self);
  return decode_object(f, type, data, format, nullptr, false);
}

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XDecodeObjectX__I_3BI_3B(
    JNIEnv *env, jobject self, jint type, jbyteArray data, jint format, jbyteArray extra) {
  jframe f(env, self);
  return decode_object(f, type, data, format, extra, true);
}

JNIEXPORT jstring JNICALL Java_com_kestrova_crypto_KVTokvault_Encode___3BLjava_lang_String_2(
    JNIEnv *env, jobject self, jbyteArray data, jstring label) {
  jframe f(env, self);
  jbytes d(f, data);
  jstr l(f, label);
  if (!d.good()) {
    f.finish(XRC_NO_MEMORY);
    return nullptr;
  }
  return pem_encode(f, d.data(), d.n, l);
}

JNIEXPORT jstring JNICALL
Java_com_kestrova_crypto_KVTokvault_Encode__Ljava_lang_String_2Ljava_lang_String_2(JNIEnv *env,
                                                                                   jobject self,
                                                                                   jstring text,
                                                                                   jstring label) {
  jframe f(env, self);
  jstr t(f, text);
  jstr l(f, label);
  if (!t.good()) {
    f.finish(XRC_NO_MEMORY);
    return nullptr;
  }
  return pem_encode(f, reinterpret_cast<const uint8_t *>(t.p), t.size(), l);
}

JNIEXPORT jbyteArray JNICALL Java_com_kestrova_crypto_KVTokvault_Decode(JNIEnv *env, jobject self,
                                                                        jstring text,
                                                                        jstring labels) {
  jframe f(env, self);
  jstr t(f, text);
  jstr l(f, labels);
  XBlob out = {0, nullptr};
  xrc rc = XRC_NO_MEMORY;
  if (t.good() && l.good()) rc = zmxCryptPEMDecode(t.p, t.size(), &out, l.p);
  return jniBlobResult(f, rc, &out);
}

}  // extern "C"
