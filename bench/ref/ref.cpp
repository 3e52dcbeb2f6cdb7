// Reference side of the benchmarks: the same work done by OpenSSL called
// straight from C on the default library context, on as many native threads
// as asked, in the JVM that runs the Java side. Bench-only: never part of the
// product library or its jar.
#include <jni.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cstdint>
#include <vector>

#include "bench/ref/crew.h"
#include "kvbench_Ref.h"
#include "kvbench_RefFrames.h"

namespace {

enum Op : int {
  kCertDecode = 0,  // d2i_X509 + X509_free
  kRsaDecode = 1,   // d2i_AutoPrivateKey of PKCS#1 DER + EVP_PKEY_free
  kPubDecode = 2,   // d2i_PUBKEY + EVP_PKEY_free
  kSign = 3,        // SHA-256 RSA signature with one shared key
  kNameText = 4,    // subject name as RFC 2253 text
  kVerify = 5,      // SHA-256 RSA verification with one shared key
  kSignKept = 6,    // SHA256 + EVP_PKEY_sign on a context made once per thread
  kVerifyKept = 7,  // SHA256 + EVP_PKEY_verify on a context made once per thread
  kOpCount
};

struct Inputs {
  std::vector<unsigned char> cert, rsa, pub, msg, sig;
  EVP_PKEY *priv = nullptr, *pubkey = nullptr;
  X509 *x509 = nullptr;
};
Inputs g_in;
jfieldID g_error_code = nullptr;

using kvref::copy_array;

// A PKCS#1 v1.5 SHA-256 signing or verifying context on key.
EVP_PKEY_CTX *kept_context(EVP_PKEY *key, bool signing) {
  EVP_PKEY_CTX *c = EVP_PKEY_CTX_new(key, nullptr);
  if (c && (signing ? EVP_PKEY_sign_init(c) : EVP_PKEY_verify_init(c)) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_PADDING) == 1 &&
      EVP_PKEY_CTX_set_signature_md(c, EVP_sha256()) == 1)
    return c;
  EVP_PKEY_CTX_free(c);
  return nullptr;
}

// Per-thread state of one worker, for every op.
struct Local {
  EVP_MD_CTX *md = EVP_MD_CTX_new();
  BIO *bio = BIO_new(BIO_s_mem());
  EVP_PKEY_CTX *signer = kept_context(g_in.priv, true);
  EVP_PKEY_CTX *verifier = kept_context(g_in.pubkey, false);
  unsigned char sig[512];
  bool good() const { return md && bio && signer && verifier; }
  ~Local() {
    EVP_MD_CTX_free(md);
    BIO_free(bio);
    EVP_PKEY_CTX_free(signer);
    EVP_PKEY_CTX_free(verifier);
  }
};

bool sign(Local *l, size_t *n) {
  *n = sizeof(l->sig);
  return EVP_DigestSignInit(l->md, nullptr, EVP_sha256(), nullptr, g_in.priv) == 1 &&
         EVP_DigestSign(l->md, l->sig, n, g_in.msg.data(), g_in.msg.size()) == 1;
}

bool verify(Local *l) {
  return EVP_DigestVerifyInit(l->md, nullptr, EVP_sha256(), nullptr, g_in.pubkey) == 1 &&
         EVP_DigestVerify(l->md, g_in.sig.data(), g_in.sig.size(), g_in.msg.data(),
                          g_in.msg.size()) == 1;
}

bool sign_kept(Local *l) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  size_t n = sizeof(l->sig);
  SHA256(g_in.msg.data(), g_in.msg.size(), md);
  return EVP_PKEY_sign(l->signer, l->sig, &n, md, sizeof(md)) == 1;
}

bool verify_kept(Local *l) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(g_in.msg.data(), g_in.msg.size(), md);
  return EVP_PKEY_verify(l->verifier, g_in.sig.data(), g_in.sig.size(), md, sizeof(md)) == 1;
}

bool name_text(Local *l) {
  (void)BIO_reset(l->bio);
  if (X509_NAME_print_ex(l->bio, X509_get_subject_name(g_in.x509), 0, XN_FLAG_RFC2253) <= 0)
    return false;
  char *text = nullptr;
  return BIO_get_mem_data(l->bio, &text) > 0 && text;
}

bool run_once(int op, Local *l) {
  const unsigned char *p;
  switch (op) {
    case kCertDecode: {
      p = g_in.cert.data();
      X509 *x = d2i_X509(nullptr, &p, static_cast<long>(g_in.cert.size()));
      X509_free(x);
      return x != nullptr;
    }
    case kRsaDecode: {
      p = g_in.rsa.data();
      EVP_PKEY *k = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(g_in.rsa.size()));
      EVP_PKEY_free(k);
      return k != nullptr;
    }
    case kPubDecode: {
      p = g_in.pub.data();
      EVP_PKEY *k = d2i_PUBKEY(nullptr, &p, static_cast<long>(g_in.pub.size()));
      EVP_PKEY_free(k);
      return k != nullptr;
    }
    case kSign: {
      size_t n;
      return sign(l, &n);
    }
    case kNameText:
      return name_text(l);
    case kVerify:
      return verify(l);
    case kSignKept:
      return sign_kept(l);
    case kVerifyKept:
      return verify_kept(l);
    default:
      return false;
  }
}

using RefCrew = kvref::Crew<Local, run_once>;

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_kvbench_Ref_setup(JNIEnv *env, jclass, jbyteArray cert, jbyteArray rsa,
                                              jbyteArray pub, jbyteArray msg) {
  if (g_in.priv) return 0;
  if (!copy_array(env, cert, &g_in.cert) || !copy_array(env, rsa, &g_in.rsa) ||
      !copy_array(env, pub, &g_in.pub) || !copy_array(env, msg, &g_in.msg))
    return 1;
  const unsigned char *p = g_in.rsa.data();
  g_in.priv = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(g_in.rsa.size()));
  p = g_in.pub.data();
  g_in.pubkey = d2i_PUBKEY(nullptr, &p, static_cast<long>(g_in.pub.size()));
  p = g_in.cert.data();
  g_in.x509 = d2i_X509(nullptr, &p, static_cast<long>(g_in.cert.size()));
  if (!g_in.priv || !g_in.pubkey || !g_in.x509) return 2;
  Local l;
  size_t n;
  if (!l.good() || !sign(&l, &n)) return 3;
  g_in.sig.assign(l.sig, l.sig + n);
  return verify(&l) && verify_kept(&l) ? 0 : 4;
}

// Runs op on threads native threads for nanos; out = {operations, elapsed ns}.
// Answers 0, or non-zero when an operation failed.
JNIEXPORT jint JNICALL Java_kvbench_Ref_run(JNIEnv *env, jclass, jint op, jint threads, jlong nanos,
                                            jlongArray out) {
  if (!g_in.priv || op < 0 || op >= kOpCount || threads < 1 || !out || env->GetArrayLength(out) < 2)
    return 1;
  jlong result[2];
  bool ok = RefCrew::of(threads)->round(op, nanos, result);
  env->SetLongArrayRegion(out, 0, 2, result);
  return ok ? 0 : 2;
}

JNIEXPORT jint JNICALL Java_kvbench_RefFrames_bind(JNIEnv *env, jclass, jclass kv) {
  g_error_code = env->GetFieldID(kv, "ErrorCode", "I");
  return g_error_code ? 0 : 1;
}

// The bare JNI frame: an instance method with one long that does nothing.
JNIEXPORT void JNICALL Java_kvbench_RefFrames_empty(JNIEnv *, jobject, jlong) {}

// A frame that stores a result code through a field ID found once.
JNIEXPORT jint JNICALL Java_kvbench_RefFrames_storeCode(JNIEnv *env, jobject self, jlong handle) {
  jint code = handle ? 0 : 5005;
  env->SetIntField(self, g_error_code, code);
  return code;
}

}  // extern "C"
