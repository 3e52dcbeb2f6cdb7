// Native methods of PKCS#7 signing, composition, enveloping and opening.
#include "pki/pkcs7_sign.h"

#include "com_kestrova_crypto_KVTokvault.h"
#include "jni/frame.h"
#include "jni/results.h"
#include "pki/pkcs7_envelope.h"

namespace {

// The code a frame gives before its core: a null content array is a missing
// argument (an empty one is content like any other), a failed pin 5002.
xrc pinned(const jbytes &b) {
  if (!b.a) return XRC_BAD_ARG;
  return b.good() ? XRC_OK : XRC_NO_MEMORY;
}

bool all_good(const jstr &a, const jstr &b, const jstr &c) {
  return a.good() && b.good() && c.good();
}

jstring encrypt_text(jframe &f, jstring certificate, const uint8_t *data, uint32_t n, jint cipher,
                     jint usage) {
  jstr c(f, certificate);
  char *text = nullptr;
  xrc rc = c.good() ? zmxCryptPKCS7EncryptText(c.p, data, n, static_cast<uint32_t>(cipher),
                                               static_cast<uint32_t>(usage), &text)
                    : XRC_NO_MEMORY;
  return jniTextResult(f, rc, text);
}

}  // namespace

extern "C" {

JNIEXPORT jstring JNICALL Java_com_kestrova_crypto_KVTokvault_PKCS7SignX(
    JNIEnv *env, jobject self, jstring certificate, jstring privateKey, jstring password,
    jlong store, jbyteArray data, jint flags, jint usage, jint hash) {
  jframe f(env, self);
  jstr c(f, certificate), k(f, privateKey), p(f, password);
  jbytes d(f, data);
  char *text = nullptr;
  xrc rc = pinned(d);
  if (rc == XRC_OK) rc = all_good(c, k, p) ? XRC_OK : XRC_NO_MEMORY;
  if (rc == XRC_OK)
    rc = zmxCryptPKCS7SignText(c.p, k.p, p.p, jhandle(store), d.data(), d.n,
                               static_cast<uint32_t>(flags), static_cast<uint32_t>(usage),
                               static_cast<uint32_t>(hash), &text);
  return jniTextResult(f, rc, text);
}

// The third argument is not read.
JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XPKCS7SignX(JNIEnv *env, jobject self,
                                                                        jlong certificate,
                                                                        jlong privateKey, jlong,
                                                                        jbyteArray data,
                                                                        jint options, jint hash) {
  jframe f(env, self);
  jbytes d(f, data);
  XHandle *h = nullptr;
  xrc rc = pinned(d);
  if (rc == XRC_OK)
    rc = zmx_PKCS7_sign_composed(jhandle(certificate), jhandle(privateKey), d.data(), d.n,
                                 static_cast<uint32_t>(options), static_cast<uint32_t>(hash), &h);
  return jniHandleResult(f, rc, h);
}

JNIEXPORT jstring JNICALL Java_com_kestrova_crypto_KVTokvault_ComposeSignature(
    JNIEnv *env, jobject self, jstring certificate, jstring signerInfo, jint reserved) {
  jframe f(env, self);
  jstr c(f, certificate), s(f, signerInfo);
  char *text = nullptr;
  xrc rc = c.good() && s.good()
               ? zmxCryptComposeSignatureText(c.p, s.p, static_cast<uint32_t>(reserved), &text)
               : XRC_NO_MEMORY;
  return jniTextResult(f, rc, text);
}

JNIEXPORT jstring JNICALL
Java_com_kestrova_crypto_KVTokvault_PKCS7Encrypt__Ljava_lang_String_2_3BII(
    JNIEnv *env, jobject self, jstring certificate, jbyteArray data, jint cipher, jint usage) {
  jframe f(env, self);
  jbytes d(f, data);
  xrc rc = pinned(d);
  if (rc != XRC_OK) return jniTextResult(f, rc, nullptr);
  return encrypt_text(f, certificate, d.data(), d.n, cipher, usage);
}

// The content is the String's modified UTF-8 (no NUL); a null String is no
// content.
JNIEXPORT jstring JNICALL
Java_com_kestrova_crypto_KVTokvault_PKCS7Encrypt__Ljava_lang_String_2Ljava_lang_String_2II(
    JNIEnv *env, jobject self, jstring certificate, jstring data, jint cipher, jint usage) {
  jframe f(env, self);
  jstr d(f, data);
  if (!d.good()) return jniTextResult(f, XRC_NO_MEMORY, nullptr);
  return encrypt_text(f, certificate, reinterpret_cast<const uint8_t *>(d.p), d.size(), cipher,
                      usage);
}

JNIEXPORT jbyteArray JNICALL Java_com_kestrova_crypto_KVTokvault_XPKCS7EncryptX(
    JNIEnv *env, jobject self, jlong certificate, jbyteArray data, jint cipher) {
  jframe f(env, self);
  jbytes d(f, data);
  XBlob out = {0, nullptr};
  xrc rc = pinned(d);
  if (rc == XRC_OK)
    rc = zmxCryptPKCS7Encrypt(jhandle(certificate), d.data(), d.n, static_cast<uint32_t>(cipher),
                              &out);
  return jniBlobResult(f, rc, &out);
}

// The first int is not read.
JNIEXPORT jbyteArray JNICALL Java_com_kestrova_crypto_KVTokvault_PKCS7Decrypt(
    JNIEnv *env, jobject self, jstring certificate, jstring privateKey, jstring password,
    jstring envelope, jint reserved, jint usage) {
  jframe f(env, self);
  jstr c(f, certificate), k(f, privateKey), p(f, password), e(f, envelope);
  XBlob out = {0, nullptr};
  xrc rc = XRC_NO_MEMORY;
  if (all_good(c, k, p) && e.good())
    rc = zmxCryptPKCS7DecryptText(c.p, k.p, p.p, e.p, static_cast<uint32_t>(reserved),
                                  static_cast<uint32_t>(usage), &out.data, &out.length);
  return jniBlobResult(f, rc, &out);
}

JNIEXPORT jbyteArray JNICALL Java_com_kestrova_crypto_KVTokvault_XPKCS7DecryptX(
    JNIEnv *env, jobject self, jlong certificate, jlong privateKey, jbyteArray envelope,
    jint reserved) {
  jframe f(env, self);
  jbytes d(f, envelope);
  XBlob out = {0, nullptr};
  xrc rc = pinned(d);
  if (rc == XRC_OK)
    rc = zmxCryptPKCS7Decrypt(jhandle(certificate), jhandle(privateKey), d.data(), d.n,
                              static_cast<uint32_t>(reserved), &out);
  return jniBlobResult(f, rc, &out);
}

}  // extern "C"
