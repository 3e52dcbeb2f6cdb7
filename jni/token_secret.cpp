// Native methods of token secret keys and data objects: thin frames over the
// secret-key glue and the vendor data-object read. A session of 0 (or one not
// open) is 5005; a String or array the VM cannot pin is 5002.
#include "jni/glue/token_secret.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#include "com_kestrova_crypto_KVTokvault.h"
#include "jni/frame.h"
#include "jni/results.h"
#include "pki/textcodec.h"
#include "token/attributes.h"
#include "token/p11_session.h"

namespace {

// Capacities the methods give their cores.
const uint32_t kWrapBuffer = 2048;
const uint32_t kMacRoom = 1024;
const uint32_t kEncryptRoom = 16;
const uint32_t kBase64Flag = 0x1000;

// 5005 without a session, 5002 when a pin failed, else 0.
xrc ready(const XP11SessionContext *s, std::initializer_list<bool> pinned) {
  if (!s) return XRC_BAD_ARG;
  for (bool ok : pinned)
    if (!ok) return XRC_NO_MEMORY;
  return XRC_OK;
}

uint8_t private_flag(jint v) { return v == 1 ? 1 : 0; }

// A zeroed output blob of n bytes for a core to fill (jniBlobResult wipes and
// frees it). The core writes its length into *used, never into the blob: a
// refusal may name a length the blob does not have.
xrc output(XBlob *b, uint64_t n, uint32_t *used) {
  *used = 0;
  b->length = 0;
  b->data = nullptr;
  if (n > 0x7FFFFFFF) return XRC_NO_MEMORY;
  b->data = static_cast<uint8_t *>(zmxCryptMalloc(static_cast<uint32_t>(n ? n : 1)));
  if (!b->data) return XRC_NO_MEMORY;
  std::memset(b->data, 0, n ? n : 1);
  b->length = *used = static_cast<uint32_t>(n);
  return XRC_OK;
}

// The blob's length after the core: what it wrote, on success only.
xrc settle(XBlob *b, xrc rc, uint32_t used) {
  if (rc == XRC_OK) b->length = used;
  return rc;
}

// Key types of XTokvaultGetSymmetricKeyX; 0 for none.
uint32_t kind_of_key_type(jint type) {
  switch (type) {
    case 0:
    case 1:
      return XP11_KIND_DES;
    case 2:
      return XP11_KIND_DES3;
    case 4:
      return XP11_KIND_RC4;
    case 7:
      return XP11_KIND_AES;
    default:
      return 0;
  }
}

jbyteArray read_key(JNIEnv *env, jobject self, jlong session, jstring label, jint kind,
                    uint8_t isPrivate) {
  jframe f(env, self);
  XP11SessionContext *s = jsession(session);
  jstr l(f, label);
  XBlob b = {0, nullptr};
  xrc rc = ready(s, {l.good()});
  if (rc == XRC_OK) rc = zmxP11ReadSymKeyObject(s, l.p, static_cast<uint32_t>(kind), isPrivate, &b);
  return jniBlobResult(f, rc, &b);
}

// A handle the token does not take as a key (SoftHSM2 answers it as an
// unknown object handle).
bool key_handle_refused(xrc rc) { return rc == 9024 || rc == 9036; }

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_P11GenerateSymKeyX(
    JNIEnv *env, jobject self, jlong session, jstring label, jint kind, jint flags) {
  jframe f(env, self);
  XP11SessionContext *s = jsession(session);
  jstr l(f, label);
  uint32_t h = 0;
  xrc rc = ready(s, {l.good()});
  if (rc == XRC_OK)
    rc = zmxP11GenerateSymKey(s, l.p, 1, static_cast<uint32_t>(kind), static_cast<uint32_t>(flags),
                              &h);
  f.finish(rc);
  return rc == XRC_OK ? static_cast<jlong>(h) : static_cast<jlong>(rc);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XTokvaultGetSymmetricKeyX(
    JNIEnv *env, jobject self, jlong session, jstring label, jint keyType, jint isPrivate) {
  jframe f(env, self);
  XP11SessionContext *s = jsession(session);
  jstr l(f, label);
  uint32_t kind = kind_of_key_type(keyType), h = 0;
  xrc rc = ready(s, {l.good()});
  if (rc == XRC_OK && !kind) rc = XRC_BAD_ARG;
  if (rc == XRC_OK) rc = zmxP11GetSymmetricKey(s, l.p, kind, private_flag(isPrivate), &h);
  f.finish(rc);
  return rc == XRC_OK ? static_cast<jint>(h) : 0;
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_P11WriteSymKeyObjectX(
    JNIEnv *env, jobject self, jlong session, jstring label, jint kind, jbyteArray value,
    jint flags) {
  jframe f(env, self);
  XP11SessionContext *s = jsession(session);
  jstr l(f, label);
  jbytes v(f, value);  // released with copy-back: DES values come back with their parity
  xrc rc = ready(s, {l.good(), v.good()});
  if (rc == XRC_OK)
    rc = zmxP11WriteSymKeyObject(s, l.p, static_cast<uint32_t>(kind), 1,
                                 reinterpret_cast<uint8_t *>(v.p), v.n,
                                 static_cast<uint32_t>(flags));
  return jniCodeResult(f, rc);
}

JNIEXPORT jbyteArray JNICALL Java_com_kestrova_crypto_KVTokvault_P11ReadSymKeyObjectX(
    JNIEnv *env, jobject self, jlong session, jstring label, jint kind, jint) {
  return read_key(env, self, session, label, kind, 1);
}

JNIEXPORT jbyteArray JNICALL Java_com_kestrova_crypto_KVTokvault_P11ReadSymKeyObjectExX(
    JNIEnv *env, jobject self, jlong session, jstring label, jint kind, jint isPrivate, jint) {
  return read_key(env, self, session, label, kind, private_flag(isPrivate));
}

JNIEXPORT jbyteArray JNICALL Java_com_kestrova_crypto_KVTokvault_P11WrapKeyX(
    JNIEnv *env, jobject self, jlong session, jstring keyLabel, jint keyKind, jstring wrappingLabel,
    jint wrappingKind, jint, jint mode) {
  jframe f(env, self);
  XP11SessionContext *s = jsession(session);
  jstr k(f, keyLabel), w(f, wrappingLabel);
  XBlob b = {0, nullptr};
  uint32_t n = 0;
  xrc rc = ready(s, {k.good(), w.good()});
  if (rc == XRC_OK) rc = output(&b, kWrapBuffer, &n);
  if (rc == XRC_OK)
    rc =
        zmxP11WrapKey(s, k.p, static_cast<uint32_t>(keyKind), w.p,
                      static_cast<uint32_t>(wrappingKind), b.data, &n, static_cast<uint32_t>(mode));
  return jniBlobResult(f, settle(&b, rc, n), &b);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_P11UnWrapKeyX(
    JNIEnv *env, jobject self, jlong session, jstring unwrappingLabel, jint unwrappingKind,
    jbyteArray wrapped, jstring newLabel, jint newKind, jint flags, jint mode) {
  jframe f(env, self);
  XP11SessionContext *s = jsession(session);
  jstr u(f, unwrappingLabel), n(f, newLabel);
  jbytes w(f, wrapped);
  xrc rc = ready(s, {u.good(), n.good(), w.good()});
  if (rc == XRC_OK)
    rc = zmxP11UnwrapKey(s, u.p, static_cast<uint32_t>(unwrappingKind), w.data(), w.n, n.p,
                         static_cast<uint32_t>(newKind), static_cast<uint32_t>(flags),
                         static_cast<uint32_t>(mode));
  return jniCodeResult(f, rc);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_P11ChangeObjLabelX(
    JNIEnv *env, jobject self, jlong session, jstring label, jint kind, jstring newLabel, jint) {
  jframe f(env, self);
  XP11SessionContext *s = jsession(session);
  jstr l(f, label), n(f, newLabel);
  xrc rc = ready(s, {l.good(), n.good()});
  if (rc == XRC_OK) rc = zmxP11ChangeObjLabel(s, l.p, static_cast<uint32_t>(kind), n.p);
  return jniCodeResult(f, rc);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_P11SetObjExtractableX(
    JNIEnv *env, jobject self, jlong session, jstring label, jint kind, jboolean extractable) {
  jframe f(env, self);
  XP11SessionContext *s = jsession(session);
  jstr l(f, label);
  xrc rc = ready(s, {l.good()});
  if (rc == XRC_OK)
    rc = zmxP11SetObjExtractable(s, l.p, static_cast<uint32_t>(kind), extractable ? 1 : 0);
  return jniCodeResult(f, rc);
}

JNIEXPORT jbyteArray JNICALL Java_com_kestrova_crypto_KVTokvault_P11GenerateMACX(
    JNIEnv *env, jobject self, jlong session, jstring keyLabel, jint kind, jbyteArray iv,
    jbyteArray data, jint, jint mode) {
  jframe f(env, self);
  XP11SessionContext *s = jsession(session);
  jstr l(f, keyLabel);
  jtext ivText(f, iv);  // its bytes up to the first zero byte
  jbytes d(f, data);
  XBlob b = {0, nullptr};
  uint32_t n = 0;
  xrc rc = ready(s, {l.good(), !ivText.failed, d.good()});
  if (rc == XRC_OK) rc = output(&b, static_cast<uint64_t>(d.n) + kMacRoom, &n);
  if (rc == XRC_OK)
    rc = zmxP11GenerateMAC(s, l.p, static_cast<uint32_t>(kind), ivText.p, d.data(), d.n,
                           static_cast<uint32_t>(mode), b.data, &n);
  return jniBlobResult(f, settle(&b, rc, n), &b);
}

JNIEXPORT jbyteArray JNICALL Java_com_kestrova_crypto_KVTokvault_P11SymEncryptExX(
    JNIEnv *env, jobject self, jlong session, jstring keyLabel, jint objectHandle, jint kind,
    jbyteArray, jbyteArray data, jint mode) {
  jframe f(env, self);
  XP11SessionContext *s = jsession(session);
  jstr l(f, keyLabel);
  jbytes d(f, data);
  XBlob b = {0, nullptr};
  uint32_t n = 0;
  xrc rc = ready(s, {l.good(), d.good()});
  auto k = static_cast<uint32_t>(kind), m = static_cast<uint32_t>(mode);
  if (rc == XRC_OK) rc = output(&b, static_cast<uint64_t>(d.n) + kEncryptRoom, &n);
  if (rc == XRC_OK)
    rc = zmxP11SymEncryptByHandle(s, static_cast<uint32_t>(objectHandle), k, d.data(), d.n, m,
                                  b.data, &n);
  if (key_handle_refused(rc)) {
    n = b.length;
    rc = zmxP11SymEncryptByLabel(s, l.p, k, d.data(), d.n, m, b.data, &n);
  }
  return jniBlobResult(f, settle(&b, rc, n), &b);
}

JNIEXPORT jbyteArray JNICALL Java_com_kestrova_crypto_KVTokvault_P11SymDecryptX(
    JNIEnv *env, jobject self, jlong session, jstring keyLabel, jint kind, jbyteArray,
    jbyteArray data, jint mode) {
  jframe f(env, self);
  XP11SessionContext *s = jsession(session);
  jstr l(f, keyLabel);
  jbytes d(f, data);
  XBlob b = {0, nullptr};
  uint32_t n = 0;
  xrc rc = ready(s, {l.good(), d.good()});
  uint8_t loggedIn = 0;
  if (rc == XRC_OK) (void)OrreryP11IsLoggedIn(s, &loggedIn);  // refreshes the session state
  if (rc == XRC_OK) rc = output(&b, d.n, &n);
  if (rc == XRC_OK)
    rc = zmxP11SymDecrypt(s, l.p, static_cast<uint32_t>(kind), d.data(), d.n,
                          static_cast<uint32_t>(mode), b.data, &n);
  return jniBlobResult(f, settle(&b, rc, n), &b);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_P11WriteDataObjectX(
    JNIEnv *env, jobject self, jlong session, jstring label, jint isPrivate, jbyteArray data,
    jint flags) {
  jframe f(env, self);
  XP11SessionContext *s = jsession(session);
  jstr l(f, label);
  jbytes d(f, data);
  XBlob decoded = {0, nullptr};
  xrc rc = ready(s, {l.good(), d.good()});
  bool text = flags & kBase64Flag;
  if (rc == XRC_OK && text)
    rc = zmxCryptPEMDecode(reinterpret_cast<const char *>(d.p), d.n, &decoded, nullptr);
  if (rc == XRC_OK)
    rc = zmxP11WriteDataObject(s, l.p, private_flag(isPrivate), text ? decoded.data : d.data(),
                               text ? decoded.length : d.n, static_cast<uint32_t>(flags));
  if (decoded.data) kv_wipe(decoded.data, decoded.length);
  zmxCryptFreeBlob(&decoded);
  return jniCodeResult(f, rc);
}

JNIEXPORT jbyteArray JNICALL Java_com_kestrova_crypto_KVTokvault_P11ReadDataObjectX(
    JNIEnv *env, jobject self, jlong session, jstring label, jint isPrivate, jint flags) {
  jframe f(env, self);
  XP11SessionContext *s = jsession(session);
  jstr l(f, label);
  XBlob value = {0, nullptr}, text = {0, nullptr};
  xrc rc = ready(s, {l.good()});
  if (rc == XRC_OK) rc = zmxP11ReadDataObject(s, l.p, private_flag(isPrivate), &value);
  if (rc == XRC_OK && (flags & kBase64Flag)) {
    rc = zmxCryptPEMEncode(value.data, value.length, &text, nullptr);
    std::swap(value, text);  // the text is the result; the value is dropped below
  }
  if (text.data) kv_wipe(text.data, text.length);
  zmxCryptFreeBlob(&text);
  return jniBlobResult(f, rc, &value);
}

JNIEXPORT jbyteArray JNICALL Java_com_kestrova_crypto_KVTokvault_P11HCAGetBasicDataX(JNIEnv *env,
                                                                                     jobject self,
                                                                                     jlong session,
                                                                                     jint which) {
  jframe f(env, self);
  XP11SessionContext *s = jsession(session);
  XBlob b = {0, nullptr};
  xrc rc = ready(s, {});
  const char *label = which < 1 ? "HCA_BASIC" : "HCA_HOP_BASIC1";
  if (rc == XRC_OK) rc = OrreryP11ReadVendorDataObject(s, label, &b.data, &b.length);
  return jniBlobResult(f, rc, &b);
}

}  // extern "C"
