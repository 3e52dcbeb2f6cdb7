// Native methods for digests, key operations and raw RSA.
#include "pki/keys.h"

#include "com_kestrova_crypto_KVTokvault.h"
#include "jni/frame.h"
#include "jni/results.h"
#include "pki/digest.h"

namespace {

// The shape of raw sign and the four raw RSA operations: key, input, an int
// passed on (flags or padding), output blob.
typedef xrc blob_fn(XHandle *, const uint8_t *, uint32_t, uint32_t, XBlob *);

// Common body of the operations that take one array and answer one. The wrappers below differ only
// in the core function they pass, so a change to pinning or error reporting here reaches all of
// them.
jbyteArray blob_op(JNIEnv *env, jobject self, blob_fn *fn, jlong key, jbyteArray data, jint arg) {
  // The frame is declared before the pinned array that is built on it, so C++ destroys the array
  // first and the frame last.
  jframe f(env, self);
  jbytes in(f, data);
  XBlob out = {0, nullptr};
  xrc rc = XRC_NO_MEMORY;  // an array that cannot be pinned: no core call
  // The cast keeps the bits of the Java int, so -1 arrives in the core as 4294967295.
  if (in.good()) rc = fn(jhandle(key), in.data(), in.n, static_cast<uint32_t>(arg), &out);
  return jniBlobResult(f, rc, &out);
}

// The shape of the RSA component getters: a key in, a blob out, no further argument.
typedef xrc getter_fn(XHandle *, XBlob *);

// No Java array comes in, so nothing can fail before the core call and rc needs no preset. A stale
// key long reaches fn as null.
jbyteArray component(JNIEnv *env, jobject self, getter_fn *fn, jlong key) {
  jframe f(env, self);
  XBlob out = {0, nullptr};
  xrc rc = fn(jhandle(key), &out);
  return jniBlobResult(f, rc, &out);
}

}  // namespace

extern "C" {

// The flags go to the core as they are; no bit is checked or changed on this side.
JNIEXPORT jbyteArray JNICALL Java_com_kestrova_crypto_KVTokvault_XPureSignX(JNIEnv *env,
                                                                            jobject self, jlong key,
                                                                            jbyteArray data,
                                                                            jint flags) {
  return blob_op(env, self, zmxCryptPureSign, key, data, flags);
}

// Does not fit blob_op: two arrays come in, and the answer is a code rather than a blob.
JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XPureVerifyX(
    JNIEnv *env, jobject self, jlong key, jbyteArray signature, jbyteArray data, jint flags) {
  jframe f(env, self);
  jbytes sig(f, signature);
  jbytes in(f, data);
  // Stands unless both arrays are pinned, so a pinning failure reads as lack of memory and not as
  // a verdict on the signature.
  xrc rc = XRC_NO_MEMORY;
  if (sig.good() && in.good())
    rc = zmxCryptPureVerify(jhandle(key), sig.data(), sig.n, in.data(), in.n,
                            static_cast<uint32_t>(flags));
  return jniCodeResult(f, rc);
}

// Padding travels in the argument that signing uses for flags, and blob_op passes it on without
// looking at it. The same holds for the three operations that follow.
JNIEXPORT jbyteArray JNICALL Java_com_kestrova_crypto_KVTokvault_XPrivateEncryptX(
    JNIEnv *env, jobject self, jlong key, jbyteArray data, jint padding) {
  return blob_op(env, self, zmCryptPrivateEncrypt, key, data, padding);
}

JNIEXPORT jbyteArray JNICALL Java_com_kestrova_crypto_KVTokvault_XPublicDecryptX(
    JNIEnv *env, jobject self, jlong key, jbyteArray data, jint padding) {
  return blob_op(env, self, zmCryptPublicDecrypt, key, data, padding);
}

JNIEXPORT jbyteArray JNICALL Java_com_kestrova_crypto_KVTokvault_XPrivateDecryptX(
    JNIEnv *env, jobject self, jlong key, jbyteArray data, jint padding) {
  return blob_op(env, self, zmCryptPrivateDecrypt, key, data, padding);
}

JNIEXPORT jbyteArray JNICALL Java_com_kestrova_crypto_KVTokvault_XPublicEncryptX(
    JNIEnv *env, jobject self, jlong key, jbyteArray data, jint padding) {
  return blob_op(env, self, zmCryptPublicEncrypt, key, data, padding);
}

JNIEXPORT jbyteArray JNICALL Java_com_kestrova_crypto_KVTokvault_XRSAKeyGetModulusX(JNIEnv *env,
                                                                                    jobject self,
                                                                                    jlong key) {
  return component(env, self, zmCryptRSAGetModulus, key);
}

// The exponent answered is the public one, the same value that XCreateRSAPublicKeyX takes as its
// second array.
JNIEXPORT jbyteArray JNICALL Java_com_kestrova_crypto_KVTokvault_XRSAKeyGetExponentX(JNIEnv *env,
                                                                                     jobject self,
                                                                                     jlong key) {
  return component(env, self, zmCryptRSAGetPublicExponent, key);
}

// Unlike the other methods here that answer a handle, this one does not answer 0 on failure, so a
// caller cannot test the result against 0.
JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XCreateRSAPublicKeyX(
    JNIEnv *env, jobject self, jbyteArray modulus, jbyteArray exponent, jint reserved) {
  jframe f(env, self);
  jbytes n(f, modulus);
  jbytes e(f, exponent);
  XHandle *h = nullptr;
  xrc rc = XRC_NO_MEMORY;
  if (n.good() && e.good())
    rc = zmxCryptCreateRSAPublicKey(n.data(), n.n, e.data(), e.n, reserved, &h);
  // A failure answers its code as the long, too.
  jlong r = jniHandleResult(f, rc, h);
  // jniHandleResult works on its own copy of rc. If the registry has no room it answers 0 while rc
  // here is still XRC_OK, and the second choice supplies the code, 5002. If pinning failed, r is 0
  // and rc is already 5002, which is returned as it stands.
  return r ? r : static_cast<jlong>(rc != XRC_OK ? rc : XRC_NO_MEMORY);
}

JNIEXPORT jbyteArray JNICALL Java_com_kestrova_crypto_KVTokvault_XPublicKeyHashedX(JNIEnv *env,
                                                                                   jobject self,
                                                                                   jlong key) {
  jframe f(env, self);
  uint8_t md[kDigestBufferSize];
  // The blob starts with the buffer's capacity as its length, and the array below is sized from
  // the length the core leaves there. As md lies on the stack, out is not handed to jniBlobResult
  // like the blobs the core allocates.
  XBlob out = {sizeof(md), md};
  xrc rc = zmx_public_key_sha1(jhandle(key), &out);
  jbyteArray r = rc == XRC_OK ? jniNewBytes(f, out.data, out.length) : nullptr;
  // No result helper runs on this path, so the frame has to be finished by hand.
  f.finish(rc);
  return r;
}

// The public key becomes a live handle of its own, recorded without an owner. Releasing the
// private key's long does not release it, so Java has to free both.
JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XPrivateKeyGetPublicKeyX(JNIEnv *env,
                                                                                     jobject self,
                                                                                     jlong key) {
  jframe f(env, self);
  XHandle *h = nullptr;
  xrc rc = zmxCryptPrivateKeyGetPublicKey(jhandle(key), &h);
  return jniHandleResult(f, rc, h);
}

JNIEXPORT jbyteArray JNICALL Java_com_kestrova_crypto_KVTokvault_XCertGetDigestX(JNIEnv *env,
                                                                                 jobject self,
                                                                                 jlong certificate,
                                                                                 jint hash) {
  // Certificates and keys share one registry kind, so jhandle lets a live key through here;
  // telling them apart is left to the core.
  jframe f(env, self);
  XBlob out = {0, nullptr};
  xrc rc = zmxCryptCertGetDigest(jhandle(certificate), static_cast<uint32_t>(hash), &out);
  return jniBlobResult(f, rc, &out);
}

}  // extern "C"
