// Native methods of OCSP status queries and the TCP reachability test.
#include "pki/ocsp.h"

#include "com_kestrova_crypto_KVTokvault.h"
#include "jni/frame.h"
#include "jni/results.h"
#include "platform/net.h"

namespace {

// An optional handle: 0 is absent; any other value must be a live handle.
bool optional_handle(jlong v, XHandle **h) {
  *h = v ? jhandle(v) : nullptr;
  return !v || *h;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_OCSPVerifyCert(
    JNIEnv *env, jobject self, jstring signerCert, jstring signerKey, jstring password,
    jstring cert, jstring caCerts, jstring responderCert, jstring url) {
  jframe f(env, self);
  jstr s(f, signerCert), k(f, signerKey), p(f, password), c(f, cert), a(f, caCerts),
      r(f, responderCert), u(f, url);
  bool pinned = s.good() && k.good() && p.good() && c.good() && a.good() && r.good() && u.good();
  xrc rc = pinned ? zmxCryptOCSPVerifyCertText(s.p, k.p, p.p, c.p, a.p, r.p, u.p) : XRC_NO_MEMORY;
  return jniCodeResult(f, rc);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XOCSPVerifyCertX(
    JNIEnv *env, jobject self, jlong signerCert, jlong signerKey, jlong cert, jlong store,
    jlong responderCert, jstring url) {
  jframe f(env, self);
  jstr u(f, url);
  XHandle *signer, *key, *responder;
  xrc rc = XRC_NO_MEMORY;
  if (!optional_handle(signerCert, &signer) || !optional_handle(signerKey, &key) ||
      !optional_handle(responderCert, &responder))
    rc = XRC_BAD_ARG;
  else if (u.good())
    rc = zmxCryptOCSPVerifyCert(signer, key, jhandle(cert), jhandle(store), responder, u.p);
  return jniCodeResult(f, rc);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_TrySocketConnect(JNIEnv *env,
                                                                            jobject self,
                                                                            jstring host,
                                                                            jint port) {
  jframe f(env, self);
  jstr h(f, host);
  return jniCodeResult(f, h.good() ? kv_tcp_try(h.p, port) : XRC_NO_MEMORY);
}

}  // extern "C"
