// Native methods that answer with certificate and CRL extensions as value
// objects of com.zm.pki, and the short extension texts.
#include <cstring>

#include "com_kestrova_crypto_KVTokvault.h"
#include "jni/frame.h"
#include "jni/live.h"
#include "jni/results.h"
#include "jni/value_objects.h"
#include "pki/ext_tree.h"

namespace {

// Builds the object from a tree of the expected shape; 5045 for another.
typedef xrc builder(jframe &f, const XNode &root, jboolean critical, jobject *out);

jobject with_tree(JNIEnv *env, jobject self, jlong handle, bool crl, const char *name,
                  builder *build) {
  jframe f(env, self);
  XNode root;
  uint32_t critical = 0;
  XHandle *h = jhandle(handle);
  xrc rc = crl ? zmxCryptCRLGetExtensionTree(h, name, &root, &critical)
               : zmxCryptCertGetExtensionTree(h, name, &root, &critical);
  jobject r = nullptr;
  if (rc == XRC_OK) {
    rc = build(f, root, critical ? JNI_TRUE : JNI_FALSE, &r);
    zmxCryptFreeNode(&root);
  }
  if (rc != XRC_OK && r) {
    env->DeleteLocalRef(r);
    r = nullptr;
  }
  f.finish(rc);
  return r;
}

// Up to the last four bytes, big-endian (earlier bytes are pushed out).
uint32_t be32(const XBlob &v) {
  uint32_t x = 0;
  for (uint32_t i = 0; i < v.length; i++) x = (x << 8) | v.data[i];
  return x;
}

xrc basic(jframe &f, const XNode &root, jboolean critical, jobject *out) {
  ENSURE(root.kind == XNODE_LIST, XRC_BAD_ENCODING);
  bool ca = false;
  int32_t path = -1;
  for (uint32_t i = 0; i < root.list.count; i++) {
    const XNode *n = &root.list.items[i];
    bool is_ca = std::strcmp(n->label, "CA") == 0, is_path = std::strcmp(n->label, "PATHLEN") == 0;
    if (!is_ca && !is_path) continue;
    ENSURE(n->kind == XNODE_VALUE, XRC_BAD_ENCODING);
    if (is_ca) ca = ca || be32(n->value) != 0;
    if (is_path) path = static_cast<int32_t>(be32(n->value));
  }
  *out = path >= 0 ? jniNewObject(f, JV_BASIC_LONG, static_cast<jboolean>(ca), path, critical)
                   : jniNewObject(f, JV_BASIC_SHORT, static_cast<jboolean>(ca), critical);
  return XRC_OK;
}

xrc bytes_of(jframe &f, const XNode &root, jboolean critical, jvalue_class c, jobject *out) {
  ENSURE(root.kind == XNODE_VALUE, XRC_BAD_ENCODING);
  jbyteArray b = jniNewBytes(f, root.value.data, root.value.length);
  if (!f.saved) *out = jniNewObject(f, c, b, critical);
  f.env->DeleteLocalRef(b);
  return XRC_OK;
}

xrc key_usage(jframe &f, const XNode &r, jboolean c, jobject *o) {
  return bytes_of(f, r, c, JV_KEY_USAGE, o);
}
xrc extended_key_usage(jframe &f, const XNode &r, jboolean c, jobject *o) {
  return bytes_of(f, r, c, JV_EXTENDED_KEY_USAGE, o);
}
xrc subject_key_id(jframe &f, const XNode &r, jboolean c, jobject *o) {
  return bytes_of(f, r, c, JV_SUBJECT_KEY_ID, o);
}
xrc crl_number(jframe &f, const XNode &r, jboolean c, jobject *o) {
  return bytes_of(f, r, c, JV_CRL_NUMBER, o);
}

// Uppercase hexadecimal, two digits a byte.
jstring hex_string(jframe &f, const XBlob &v, xrc *rc) {
  static const char kDigits[] = "0123456789ABCDEF";
  char small[2 * 512 + 1];
  char *buf = small;
  if (v.length > 512) {
    buf = static_cast<char *>(zmxCryptMalloc(2 * v.length + 1));
    if (!buf) {
      *rc = XRC_NO_MEMORY;
      return nullptr;
    }
  }
  for (uint32_t i = 0; i < v.length; i++) {
    buf[2 * i] = kDigits[v.data[i] >> 4];
    buf[2 * i + 1] = kDigits[v.data[i] & 15];
  }
  buf[2 * v.length] = 0;
  jstring s = jniNewString(f, buf);
  if (buf != small) zmxCryptFree(buf);
  return s;
}

// Replaces *slot with a new local reference.
void keep(jframe &f, jobject *slot, jobject v) {
  f.env->DeleteLocalRef(*slot);
  *slot = v;
}

xrc authority_key_id(jframe &f, const XNode &root, jboolean critical, jobject *out) {
  ENSURE(root.kind == XNODE_LIST, XRC_BAD_ENCODING);
  jobject id = nullptr, issuer = nullptr, serial = nullptr;
  xrc rc = XRC_OK;
  for (uint32_t i = 0; i < root.list.count && rc == XRC_OK && !f.saved; i++) {
    const XNode *n = &root.list.items[i];
    if (n->kind == XNODE_VALUE && std::strcmp(n->label, "keyid") == 0)
      keep(f, &id, jniNewBytes(f, n->value.data, n->value.length));
    else if (n->kind == XNODE_VALUE && std::strcmp(n->label, "serial") == 0)
      keep(f, &serial, hex_string(f, n->value, &rc));
    else if (n->kind == XNODE_LIST && std::strcmp(n->label, "issuer") == 0)
      keep(f, &issuer, jniNewX509GeneralName(f, &n->list));
  }
  if (rc == XRC_OK && !f.saved)
    *out = jniNewObject(f, JV_AUTHORITY_KEY_ID, id, issuer, serial, critical);
  f.env->DeleteLocalRef(id);
  f.env->DeleteLocalRef(issuer);
  f.env->DeleteLocalRef(serial);
  return rc;
}

// The first point's full name; null when no point has one.
xrc distribution_points(jframe &f, const XNode &root, jboolean critical, jobject *out) {
  ENSURE(root.kind == XNODE_LIST, XRC_BAD_ENCODING);
  const XNode *full = xnode_find(&root.list, "fullname", XNODE_LIST);
  jobject names = full ? jniNewX509GeneralName(f, &full->list) : nullptr;
  if (!f.saved) *out = jniNewObject(f, JV_DISTRIBUTION_POINTS, names, critical);
  f.env->DeleteLocalRef(names);
  return XRC_OK;
}

}  // namespace

extern "C" {

JNIEXPORT jobject JNICALL Java_com_kestrova_crypto_KVTokvault_XCertGetBasicConstraintsX(
    JNIEnv *env, jobject self, jlong cert) {
  return with_tree(env, self, cert, false, "basicConstraints", basic);
}

JNIEXPORT jobject JNICALL Java_com_kestrova_crypto_KVTokvault_XCertGetKeyUsageX(JNIEnv *env,
                                                                                jobject self,
                                                                                jlong cert) {
  return with_tree(env, self, cert, false, "keyUsage", key_usage);
}

JNIEXPORT jobject JNICALL Java_com_kestrova_crypto_KVTokvault_XCertGetExtendedKeyUsageX(
    JNIEnv *env, jobject self, jlong cert) {
  return with_tree(env, self, cert, false, "extendedKeyUsage", extended_key_usage);
}

JNIEXPORT jobject JNICALL Java_com_kestrova_crypto_KVTokvault_XCertGetSubjectKeyIdentifierX(
    JNIEnv *env, jobject self, jlong cert) {
  return with_tree(env, self, cert, false, "subjectKeyIdentifier", subject_key_id);
}

JNIEXPORT jobject JNICALL Java_com_kestrova_crypto_KVTokvault_XCertGetAuthorityKeyIdentifierX(
    JNIEnv *env, jobject self, jlong cert) {
  return with_tree(env, self, cert, false, "authorityKeyIdentifier", authority_key_id);
}

JNIEXPORT jobject JNICALL Java_com_kestrova_crypto_KVTokvault_XCertGetCRLDistributionPointsX(
    JNIEnv *env, jobject self, jlong cert) {
  return with_tree(env, self, cert, false, "crlDistributionPoints", distribution_points);
}

JNIEXPORT jobject JNICALL Java_com_kestrova_crypto_KVTokvault_XCRLGetCRLNumberX(JNIEnv *env,
                                                                                jobject self,
                                                                                jlong crl) {
  return with_tree(env, self, crl, true, "crlNumber", crl_number);
}

JNIEXPORT jobject JNICALL Java_com_kestrova_crypto_KVTokvault_XCRLGetAuthorityKeyIdentifierX(
    JNIEnv *env, jobject self, jlong crl) {
  return with_tree(env, self, crl, true, "authorityKeyIdentifier", authority_key_id);
}

JNIEXPORT jstring JNICALL Java_com_kestrova_crypto_KVTokvault_XCertGetExtensionX(JNIEnv *env,
                                                                                 jobject self,
                                                                                 jlong cert,
                                                                                 jint which) {
  jframe f(env, self);
  char *text = nullptr;
  xrc rc = zmxCryptCertGetExtension(jhandle(cert), which, &text);
  return jniTextResult(f, rc, text);
}

}  // extern "C"
