// Reference side of the PKCS#7 benchmark: the same work done by OpenSSL's own
// PKCS#7 routines called straight from C, in a loop on the calling thread,
// in the JVM that runs the Java side. Bench-only: never part of the product
// library or its jar.
#include <jni.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <cstdint>
#include <vector>

#include "bench/ref/ref_util.h"
#include "kvpkcs7bench_Pkcs7Ref.h"

namespace {

enum Op : int {
  kSignText = 0,  // PEM certificate and key read, detached PKCS7_sign, DER, Base64
  kSignKept = 1,  // detached PKCS7_sign with the decoded certificate and key
  kEnvelope = 2,  // PKCS7_encrypt with DES-EDE3-CBC, DER
  kOpen = 3,      // d2i_PKCS7, PKCS7_decrypt into a memory BIO
};

// Setup fills this once and the operations only read it, so each iteration works on the same
// bytes. cert and key stay owned here: per-operation code borrows them and must not free them.
struct Inputs {
  std::vector<unsigned char> certPem, keyPem, small, large, envelope;
  X509 *cert = nullptr;
  EVP_PKEY *key = nullptr;
  const EVP_CIPHER *cipher = nullptr;
};
Inputs g_in;

// Detached leaves the content out of the structure, binary stops OpenSSL from translating line
// ends to MIME form, and no attributes means the signature covers the content digest directly.
constexpr int kSignFlags = PKCS7_DETACHED | PKCS7_BINARY | PKCS7_NOATTR;

using kvref::copy_array;
using kvref::now_ns;

// The BIO reads the vector's own bytes without copying them, so the vector must stay alive and
// unresized until the BIO is freed.
BIO *mem_of(const std::vector<unsigned char> &v) {
  return BIO_new_mem_buf(v.data(), static_cast<int>(v.size()));
}

// The caller owns the result, null on failure. With no streaming flag set, PKCS7_sign consumes the
// content and completes the signature before it returns, which is why the BIO can be freed
// straight away.
PKCS7 *sign_with(X509 *cert, EVP_PKEY *key) {
  BIO *in = mem_of(g_in.small);
  PKCS7 *p7 = in ? PKCS7_sign(cert, key, nullptr, in, kSignFlags) : nullptr;
  BIO_free(in);
  return p7;
}

// DER of p7, and its Base64 when text is asked for.
bool encode(PKCS7 *p7, bool text) {
  // Starting from null makes i2d_PKCS7 allocate the buffer itself, hence the OPENSSL_free below.
  unsigned char *der = nullptr;
  int n = i2d_PKCS7(p7, &der);
  bool ok = n > 0;
  if (ok && text) {
    // Four characters for every started group of three bytes, plus the NUL that EVP_EncodeBlock
    // appends: n = 100 gives 4 * 34 + 1 = 137.
    std::vector<unsigned char> b64(static_cast<size_t>(4 * ((n + 2) / 3) + 1));
    ok = EVP_EncodeBlock(b64.data(), der, n) > 0;
  }
  OPENSSL_free(der);
  return ok;
}

bool sign_text() {
  BIO *c = mem_of(g_in.certPem), *k = mem_of(g_in.keyPem);
  X509 *cert = c ? PEM_read_bio_X509(c, nullptr, nullptr, nullptr) : nullptr;
  EVP_PKEY *key = k ? PEM_read_bio_PrivateKey(k, nullptr, nullptr, nullptr) : nullptr;
  // A failed parse skips signing and falls through to the frees, which accept null, so every
  // outcome shares one clean-up path.
  PKCS7 *p7 = cert && key ? sign_with(cert, key) : nullptr;
  bool ok = p7 && encode(p7, true);
  PKCS7_free(p7);
  EVP_PKEY_free(key);
  X509_free(cert);
  BIO_free(k);
  BIO_free(c);
  return ok;
}

// Stops at the finished structure: unlike sign_text, it neither parses PEM nor encodes the result.
bool sign_kept() {
  PKCS7 *p7 = sign_with(g_in.cert, g_in.key);
  PKCS7_free(p7);
  return p7 != nullptr;
}

PKCS7 *envelope() {
  STACK_OF(X509) *to = sk_X509_new_null();
  BIO *in = mem_of(g_in.large);
  PKCS7 *p7 = nullptr;
  // The push returns the new stack size, 0 on failure, and takes no reference on the certificate.
  if (to && in && sk_X509_push(to, g_in.cert))
    p7 = PKCS7_encrypt(to, in, g_in.cipher, PKCS7_BINARY);
  BIO_free(in);
  // Frees the stack but not its elements. Freeing the elements too would destroy g_in.cert, which
  // later operations still need.
  sk_X509_free(to);
  return p7;
}

bool envelope_once() {
  PKCS7 *p7 = envelope();
  bool ok = p7 && encode(p7, false);
  PKCS7_free(p7);
  return ok;
}

bool open_once() {
  // d2i_PKCS7 advances the pointer it is given, so it gets a local one.
  const unsigned char *p = g_in.envelope.data();
  PKCS7 *p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(g_in.envelope.size()));
  BIO *out = BIO_new(BIO_s_mem());
  // Success also requires the plaintext to have the length of the large input; the bytes
  // themselves are not compared.
  bool ok = p7 && out && PKCS7_decrypt(p7, g_in.key, g_in.cert, out, PKCS7_BINARY) == 1 &&
            BIO_pending(out) == static_cast<int>(g_in.large.size());
  BIO_free(out);
  PKCS7_free(p7);
  return ok;
}

bool run_once(int op) {
  switch (op) {
    case kSignText:
      return sign_text();
    case kSignKept:
      return sign_kept();
    case kEnvelope:
      return envelope_once();
    case kOpen:
      return open_once();
    default:
      return false;
  }
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_kvpkcs7bench_Pkcs7Ref_setup(JNIEnv *env, jclass, jbyteArray certPem,
                                                        jbyteArray keyPem, jbyteArray small,
                                                        jbyteArray large) {
  if (!copy_array(env, certPem, &g_in.certPem) || !copy_array(env, keyPem, &g_in.keyPem) ||
      !copy_array(env, small, &g_in.small) || !copy_array(env, large, &g_in.large))
    return 1;
  OSSL_PROVIDER_load(nullptr, "default");
  BIO *c = mem_of(g_in.certPem), *k = mem_of(g_in.keyPem);
  g_in.cert = PEM_read_bio_X509(c, nullptr, nullptr, nullptr);
  g_in.key = PEM_read_bio_PrivateKey(k, nullptr, nullptr, nullptr);
  BIO_free(c);
  BIO_free(k);
  g_in.cipher = EVP_des_ede3_cbc();
  if (!g_in.cert || !g_in.key) return 2;
  // Must come after the certificate, key and cipher are in g_in, because envelope() reads its
  // inputs there. The DER kept from it is what kOpen decrypts.
  PKCS7 *p7 = envelope();
  unsigned char *der = nullptr;
  int n = p7 ? i2d_PKCS7(p7, &der) : -1;
  PKCS7_free(p7);
  if (n <= 0) return 3;
  g_in.envelope.assign(der, der + n);
  OPENSSL_free(der);
  return 0;
}

JNIEXPORT jint JNICALL Java_kvpkcs7bench_Pkcs7Ref_run(JNIEnv *env, jclass, jint op, jlong nanos,
                                                      jlongArray out) {
  int64_t start = now_ns(), t = start, n = 0;
  // At least one operation runs, even when nanos is 0, and the last may end past the deadline.
  // With nanos = 1000000 and operations of 400000 ns, the result is 3 operations in about 1200000
  // ns, so rates must use the returned time.
  do {
    if (!run_once(op)) return 1;
    n++;
    t = now_ns();
  } while (t - start < nanos);
  jlong r[2] = {n, t - start};
  env->SetLongArrayRegion(out, 0, 2, r);
  // An out array shorter than two elements leaves a Java exception pending, which is answered as
  // 2.
  return env->ExceptionCheck() ? 2 : 0;
}

}  // extern "C"
