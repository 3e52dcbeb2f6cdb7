// The reference side of the cipher benchmark: AES-256-CBC messages through
// OpenSSL's EVP interface, called straight from C. The context and its
// cipher are kept across messages, as a careful C program would do.
#include <openssl/evp.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "kvbench_cipher_CipherRef.h"

namespace {

struct State {
  EVP_CIPHER_CTX *ctx = nullptr;
  EVP_CIPHER *cipher = nullptr;
  unsigned char key[32], iv[16];
  std::vector<unsigned char> in, out;
};
State g;

// One message in Update calls of chunk bytes; the ciphertext's length.
int message(int chunk) {
  if (EVP_EncryptInit_ex(g.ctx, nullptr, nullptr, g.key, g.iv) != 1) return -1;
  int total = 0, w = 0;
  int n = static_cast<int>(g.in.size());
  for (int at = 0; at < n; at += chunk) {
    int len = n - at < chunk ? n - at : chunk;
    if (EVP_EncryptUpdate(g.ctx, g.out.data() + total, &w, g.in.data() + at, len) != 1) return -1;
    total += w;
  }
  if (EVP_EncryptFinal_ex(g.ctx, g.out.data() + total, &w) != 1) return -1;
  return total + w;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_kvbench_cipher_CipherRef_setup(JNIEnv *env, jclass, jbyteArray key,
                                                           jbyteArray iv, jbyteArray msg) {
  if (env->GetArrayLength(key) != 32 || env->GetArrayLength(iv) != 16) return 1;
  env->GetByteArrayRegion(key, 0, 32, reinterpret_cast<jbyte *>(g.key));
  env->GetByteArrayRegion(iv, 0, 16, reinterpret_cast<jbyte *>(g.iv));
  jsize n = env->GetArrayLength(msg);
  g.in.resize(static_cast<size_t>(n));
  g.out.resize(static_cast<size_t>(n) + 32);
  env->GetByteArrayRegion(msg, 0, n, reinterpret_cast<jbyte *>(g.in.data()));
  g.cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  g.ctx = EVP_CIPHER_CTX_new();
  if (!g.cipher || !g.ctx) return 2;
  return EVP_EncryptInit_ex(g.ctx, g.cipher, nullptr, g.key, g.iv) == 1 ? 0 : 3;
}

// One message's ciphertext, for the check that all sides agree.
JNIEXPORT jbyteArray JNICALL Java_kvbench_cipher_CipherRef_once(JNIEnv *env, jclass, jint chunk) {
  int n = message(chunk);
  if (n < 0) return nullptr;
  jbyteArray r = env->NewByteArray(n);
  if (r) env->SetByteArrayRegion(r, 0, n, reinterpret_cast<jbyte *>(g.out.data()));
  return r;
}

// Messages for about nanos: out = {messages, elapsed ns}; 0 on success.
JNIEXPORT jint JNICALL Java_kvbench_cipher_CipherRef_run(JNIEnv *env, jclass, jint chunk,
                                                         jlong nanos, jlongArray out) {
  using clock = std::chrono::steady_clock;
  auto t0 = clock::now(), stop = t0 + std::chrono::nanoseconds(nanos), t = t0;
  jlong n = 0;
  do {
    if (message(chunk) < 0) return 1;
    n++;
    t = clock::now();
  } while (t < stop);
  jlong r[2] = {n, std::chrono::duration_cast<std::chrono::nanoseconds>(t - t0).count()};
  env->SetLongArrayRegion(out, 0, 2, r);
  return 0;
}

}  // extern "C"
