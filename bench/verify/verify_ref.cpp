// Reference side of the verification and road benchmarks: the same work done
// by OpenSSL called straight from C on the default library context, on as
// many native threads as asked, in the JVM that runs the Java side. A chain
// with CRLs through X509_verify_cert on one shared X509_STORE, a detached
// PKCS#7 signature through PKCS7_verify, a PKCS#12 file through PKCS12_parse
// and an envelope made and opened through PKCS7_encrypt and PKCS7_decrypt.
// Bench-only: never part of the product library or its jar.
#include <jni.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509_vfy.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/ref/crew.h"
#include "kvbench_VerifyRef.h"

namespace {

enum Op : int {
  kChain = 0,       // X509_verify_cert with CRLs, the thread's own decoded leaf
  kChainFresh = 1,  // d2i_X509 of the leaf, X509_verify_cert with CRLs, X509_free
  kPkcs7 = 2,       // PKCS7_verify of the decoded signature over the detached content
  kPkcs7Own = 3,    // the same with the thread's own decoded signature
  kPkcs7Fresh = 4,  // d2i_PKCS7 of the signature, PKCS7_verify, PKCS7_free
  kPkcs12 = 5,      // d2i_PKCS12, PKCS12_parse with the password, everything freed
  kEnvelope = 6,    // PKCS7_encrypt, i2d_PKCS7, d2i_PKCS7, PKCS7_decrypt, content compared
  kOpCount
};

constexpr unsigned long kCrlFlags = X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL;

using Bytes = std::vector<unsigned char>;

struct Inputs {
  X509_STORE *chainStore = nullptr;  // root, intermediates, CRLs
  Bytes leafDer;
  X509_STORE *p7Store = nullptr;  // the root only
  PKCS7 *p7 = nullptr;
  Bytes p7Der, content;
  Bytes p12;
  std::string password;
  X509 *recipient = nullptr;  // with its key: one of each, shared by every thread
  EVP_PKEY *recipientKey = nullptr;
  Bytes plain;
};
Inputs g_in;

using kvref::copy_array;

X509 *leaf_of(const Bytes &der) {
  const unsigned char *p = der.data();
  return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

// Adds every certificate and CRL of a PEM text to store.
bool add_pem(X509_STORE *store, const Bytes &pem) {
  BIO *bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  STACK_OF(X509_INFO) *all = bio ? PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  bool ok = all != nullptr;
  for (int i = 0; ok && i < sk_X509_INFO_num(all); i++) {
    X509_INFO *info = sk_X509_INFO_value(all, i);
    if (info->x509) ok = X509_STORE_add_cert(store, info->x509) == 1;
    if (ok && info->crl) ok = X509_STORE_add_crl(store, info->crl) == 1;
  }
  sk_X509_INFO_pop_free(all, X509_INFO_free);
  return ok;
}

X509_STORE *store_of(const Bytes &certs, const Bytes &crls) {
  X509_STORE *store = X509_STORE_new();
  if (store && add_pem(store, certs) && (crls.empty() || add_pem(store, crls))) return store;
  X509_STORE_free(store);
  return nullptr;
}

// X509_V_OK or the verification error of leaf against the chain store.
int chain_error(X509 *leaf) {
  X509_STORE_CTX *ctx = X509_STORE_CTX_new();
  int err = X509_V_ERR_UNSPECIFIED;
  if (ctx && X509_STORE_CTX_init(ctx, g_in.chainStore, leaf, nullptr) == 1) {
    X509_STORE_CTX_set_flags(ctx, kCrlFlags);
    err = X509_verify_cert(ctx) == 1 ? X509_V_OK : X509_STORE_CTX_get_error(ctx);
  }
  X509_STORE_CTX_free(ctx);
  return err;
}

PKCS7 *pkcs7_of(const Bytes &der) {
  const unsigned char *p = der.data();
  return d2i_PKCS7(nullptr, &p, static_cast<long>(der.size()));
}

bool pkcs7_ok(PKCS7 *p7, const unsigned char *content, size_t n) {
  BIO *in = BIO_new_mem_buf(content, static_cast<int>(n));
  bool ok = in && PKCS7_verify(p7, nullptr, g_in.p7Store, in, nullptr, PKCS7_BINARY) == 1;
  BIO_free(in);
  ERR_clear_error();
  return ok;
}

bool pkcs7_fresh_ok() {
  PKCS7 *p7 = pkcs7_of(g_in.p7Der);
  bool ok = p7 && pkcs7_ok(p7, g_in.content.data(), g_in.content.size());
  PKCS7_free(p7);
  return ok;
}

// Whether the file opens with password: key and certificate out, all freed.
bool pkcs12_opens(const Bytes &der, const char *password) {
  const unsigned char *p = der.data();
  PKCS12 *p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(der.size()));
  EVP_PKEY *key = nullptr;
  X509 *cert = nullptr;
  STACK_OF(X509) *ca = nullptr;
  bool ok = p12 && PKCS12_parse(p12, password, &key, &cert, &ca) == 1 && key && cert;
  sk_X509_pop_free(ca, X509_free);
  X509_free(cert);
  EVP_PKEY_free(key);
  PKCS12_free(p12);
  ERR_clear_error();
  return ok;
}

// The DER of an envelope of the plain text for the recipient (DES-EDE3-CBC).
bool envelope_der(Bytes *out) {
  STACK_OF(X509) *to = sk_X509_new_null();
  BIO *in = BIO_new_mem_buf(g_in.plain.data(), static_cast<int>(g_in.plain.size()));
  PKCS7 *p7 = nullptr;
  if (to && in && sk_X509_push(to, g_in.recipient))
    p7 = PKCS7_encrypt(to, in, EVP_des_ede3_cbc(), PKCS7_BINARY);
  unsigned char *der = nullptr;
  int n = p7 ? i2d_PKCS7(p7, &der) : -1;
  if (n > 0) out->assign(der, der + n);
  OPENSSL_free(der);
  PKCS7_free(p7);
  BIO_free(in);
  sk_X509_free(to);
  return n > 0;
}

// Opens the envelope and compares what comes out with the plain text.
bool envelope_opens(const Bytes &der) {
  PKCS7 *p7 = pkcs7_of(der);
  BIO *out = BIO_new(BIO_s_mem());
  bool ok =
      p7 && out && PKCS7_decrypt(p7, g_in.recipientKey, g_in.recipient, out, PKCS7_BINARY) == 1;
  char *got = nullptr;
  long n = ok ? BIO_get_mem_data(out, &got) : 0;
  ok = ok && n == static_cast<long>(g_in.plain.size()) && memcmp(got, g_in.plain.data(), n) == 0;
  BIO_free(out);
  PKCS7_free(p7);
  ERR_clear_error();
  return ok;
}

// Per-thread state of one worker.
struct Local {
  X509 *leaf = g_in.leafDer.empty() ? nullptr : leaf_of(g_in.leafDer);
  PKCS7 *p7 = g_in.p7Der.empty() ? nullptr : pkcs7_of(g_in.p7Der);
  Bytes envelope;
  bool good() const { return true; }  // run_once checks what each operation needs
  ~Local() {
    PKCS7_free(p7);
    X509_free(leaf);
  }
};

bool run_once(int op, Local *l) {
  switch (op) {
    case kChain:
      return l->leaf && chain_error(l->leaf) == X509_V_OK;
    case kChainFresh: {
      X509 *x = leaf_of(g_in.leafDer);
      bool ok = x && chain_error(x) == X509_V_OK;
      X509_free(x);
      return ok;
    }
    case kPkcs7:
      return pkcs7_ok(g_in.p7, g_in.content.data(), g_in.content.size());
    case kPkcs7Own:
      return l->p7 && pkcs7_ok(l->p7, g_in.content.data(), g_in.content.size());
    case kPkcs7Fresh:
      return pkcs7_fresh_ok();
    case kPkcs12:
      return pkcs12_opens(g_in.p12, g_in.password.c_str());
    case kEnvelope:
      return envelope_der(&l->envelope) && envelope_opens(l->envelope);
    default:
      return false;
  }
}

// Whether the inputs of op were set up.
bool ready(int op) {
  switch (op) {
    case kChain:
    case kChainFresh:
      return g_in.chainStore != nullptr;
    case kPkcs7:
    case kPkcs7Own:
    case kPkcs7Fresh:
      return g_in.p7 != nullptr;
    case kPkcs12:
      return !g_in.p12.empty();
    case kEnvelope:
      return g_in.recipientKey != nullptr;
    default:
      return false;
  }
}

using RefCrew = kvref::Crew<Local, run_once>;

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_kvbench_VerifyRef_setupChain(JNIEnv *env, jclass, jbyteArray cas,
                                                         jbyteArray crls, jbyteArray leafDer) {
  Bytes c, l;
  if (g_in.chainStore || !copy_array(env, cas, &c) || !copy_array(env, crls, &l) ||
      !copy_array(env, leafDer, &g_in.leafDer))
    return 1;
  g_in.chainStore = store_of(c, l);
  return g_in.chainStore ? 0 : 2;
}

JNIEXPORT jint JNICALL Java_kvbench_VerifyRef_setupPkcs7(JNIEnv *env, jclass, jbyteArray root,
                                                         jbyteArray der, jbyteArray content) {
  Bytes r, d;
  if (g_in.p7Store || !copy_array(env, root, &r) || !copy_array(env, der, &d) ||
      !copy_array(env, content, &g_in.content))
    return 1;
  g_in.p7Store = store_of(r, Bytes());
  g_in.p7 = pkcs7_of(d);
  g_in.p7Der = d;
  return g_in.p7Store && g_in.p7 ? 0 : 2;
}

JNIEXPORT jint JNICALL Java_kvbench_VerifyRef_setupPkcs12(JNIEnv *env, jclass, jbyteArray der,
                                                          jbyteArray password) {
  Bytes pass;
  if (!g_in.p12.empty() || !copy_array(env, der, &g_in.p12) || !copy_array(env, password, &pass))
    return 1;
  g_in.password.assign(pass.begin(), pass.end());
  return pkcs12_opens(g_in.p12, g_in.password.c_str()) ? 0 : 2;
}

JNIEXPORT jint JNICALL Java_kvbench_VerifyRef_setupEnvelope(JNIEnv *env, jclass, jbyteArray certPem,
                                                            jbyteArray keyPem, jbyteArray plain) {
  Bytes c, k;
  if (g_in.recipient || !copy_array(env, certPem, &c) || !copy_array(env, keyPem, &k) ||
      !copy_array(env, plain, &g_in.plain))
    return 1;
  BIO *cb = BIO_new_mem_buf(c.data(), static_cast<int>(c.size()));
  BIO *kb = BIO_new_mem_buf(k.data(), static_cast<int>(k.size()));
  g_in.recipient = cb ? PEM_read_bio_X509(cb, nullptr, nullptr, nullptr) : nullptr;
  g_in.recipientKey = kb ? PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(kb);
  BIO_free(cb);
  Bytes der;
  if (!g_in.recipient || !g_in.recipientKey) return 2;
  return envelope_der(&der) && envelope_opens(der) ? 0 : 3;
}

JNIEXPORT jboolean JNICALL Java_kvbench_VerifyRef_pkcs12Opens(JNIEnv *env, jclass,
                                                              jbyteArray password) {
  Bytes pass;
  if (g_in.p12.empty() || !copy_array(env, password, &pass)) return JNI_FALSE;
  std::string text(pass.begin(), pass.end());
  return pkcs12_opens(g_in.p12, text.c_str()) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_kvbench_VerifyRef_chainError(JNIEnv *env, jclass, jbyteArray leafDer) {
  Bytes der;
  if (!g_in.chainStore || !copy_array(env, leafDer, &der)) return -1;
  X509 *x = leaf_of(der);
  int err = x ? chain_error(x) : -1;
  X509_free(x);
  ERR_clear_error();
  return err;
}

JNIEXPORT jboolean JNICALL Java_kvbench_VerifyRef_pkcs7Verifies(JNIEnv *env, jclass,
                                                                jbyteArray content) {
  Bytes c;
  if (!g_in.p7 || !copy_array(env, content, &c)) return JNI_FALSE;
  return pkcs7_ok(g_in.p7, c.data(), c.size()) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_kvbench_VerifyRef_run(JNIEnv *env, jclass, jint op, jint threads,
                                                  jlong nanos, jlongArray out) {
  if (!ready(op) || threads < 1 || !out || env->GetArrayLength(out) < 2) return 1;
  jlong result[2];
  bool ok = RefCrew::of(threads)->round(op, nanos, result);
  env->SetLongArrayRegion(out, 0, 2, result);
  return ok ? 0 : 2;
}

}  // extern "C"
