// Reference side of the verification benchmarks: the same checks done by
// OpenSSL called straight from C on the default library context, on as many
// native threads as asked, in the JVM that runs the Java side. A chain with
// CRLs through X509_verify_cert on one shared X509_STORE, and a detached
// PKCS#7 signature through PKCS7_verify. Bench-only: never part of the
// product library or its jar.
#include <jni.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509_vfy.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "kvbench_VerifyRef.h"

namespace {

enum Op : int {
  kChain = 0,       // X509_verify_cert with CRLs, the thread's own decoded leaf
  kChainFresh = 1,  // d2i_X509 of the leaf, X509_verify_cert with CRLs, X509_free
  kPkcs7 = 2,       // PKCS7_verify of the decoded signature over the detached content
  kOpCount
};

constexpr unsigned long kCrlFlags = X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL;

using Bytes = std::vector<unsigned char>;

struct Inputs {
  X509_STORE *chainStore = nullptr;  // root, intermediates, CRLs
  Bytes leafDer;
  X509_STORE *p7Store = nullptr;  // the root only
  PKCS7 *p7 = nullptr;
  Bytes content;
};
Inputs g_in;

int64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool copy_array(JNIEnv *env, jbyteArray a, Bytes *out) {
  if (!a) return false;
  jsize n = env->GetArrayLength(a);
  out->resize(static_cast<size_t>(n));
  env->GetByteArrayRegion(a, 0, n, reinterpret_cast<jbyte *>(out->data()));
  return !env->ExceptionCheck();
}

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

bool pkcs7_ok(const unsigned char *content, size_t n) {
  BIO *in = BIO_new_mem_buf(content, static_cast<int>(n));
  bool ok = in && PKCS7_verify(g_in.p7, nullptr, g_in.p7Store, in, nullptr, PKCS7_BINARY) == 1;
  BIO_free(in);
  ERR_clear_error();
  return ok;
}

// Per-thread state of one worker.
struct Local {
  X509 *leaf = g_in.leafDer.empty() ? nullptr : leaf_of(g_in.leafDer);
  ~Local() { X509_free(leaf); }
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
      return pkcs7_ok(g_in.content.data(), g_in.content.size());
    default:
      return false;
  }
}

// Native threads kept for as long as the thread count stays the same and
// asleep between rounds, as the Java side's are. In a round every worker
// starts at the same instant and stops after the first operation that ends
// past the deadline. Driven from one Java thread at a time.
struct Crew {
  std::mutex m;
  std::condition_variable wake, finished;
  std::vector<std::thread> threads;
  uint64_t generation = 0;
  bool closing = false;
  int done = 0;
  int op = 0;
  int64_t nanos = 0, start = 0;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false}, failed{false};
  std::atomic<int64_t> ops{0}, last_end{0};
};
Crew *g_crew = nullptr;  // never destroyed at exit: its threads may still be asleep in it

void timed_round(Crew *c, Local *l) {
  while (!c->go.load(std::memory_order_acquire)) sched_yield();
  int64_t stop = c->start + c->nanos, n = 0, end;
  do {
    if (!run_once(c->op, l)) c->failed = true;
    n++;
    end = now_ns();
  } while (end < stop && !c->failed.load(std::memory_order_relaxed));
  c->ops.fetch_add(n);
  int64_t seen = c->last_end.load();
  while (end > seen && !c->last_end.compare_exchange_weak(seen, end)) {
  }
}

void worker(Crew *c) {
  Local l;
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lk(c->m);
      c->wake.wait(lk, [&] { return c->closing || c->generation != seen; });
      if (c->closing) return;
      seen = c->generation;
    }
    c->ready.fetch_add(1);
    timed_round(c, &l);
    std::lock_guard<std::mutex> lk(c->m);
    if (++c->done == static_cast<int>(c->threads.size())) c->finished.notify_one();
  }
}

void close_crew() {
  if (!g_crew) return;
  {
    std::lock_guard<std::mutex> lk(g_crew->m);
    g_crew->closing = true;
  }
  g_crew->wake.notify_all();
  for (auto &t : g_crew->threads) t.join();
  delete g_crew;
  g_crew = nullptr;
}

Crew *crew_of(int threads) {
  if (g_crew && static_cast<int>(g_crew->threads.size()) == threads) return g_crew;
  close_crew();
  g_crew = new Crew;
  for (int i = 0; i < threads; i++) g_crew->threads.emplace_back(worker, g_crew);
  return g_crew;
}

// One round of op on the crew: {operations, elapsed ns}; false when one failed.
bool crew_round(Crew *c, int op, int64_t nanos, jlong result[2]) {
  auto n = static_cast<int>(c->threads.size());
  {
    std::lock_guard<std::mutex> lk(c->m);
    c->op = op;
    c->nanos = nanos;
    c->done = 0;
    c->ready = 0;
    c->go = false;
    c->failed = false;
    c->ops = 0;
    c->last_end = 0;
    c->generation++;
  }
  c->wake.notify_all();
  while (c->ready.load() < n) sched_yield();
  c->start = now_ns();
  c->go.store(true, std::memory_order_release);
  std::unique_lock<std::mutex> lk(c->m);
  c->finished.wait(lk, [&] { return c->done == n; });
  result[0] = c->ops.load();
  result[1] = c->last_end.load() - c->start;
  return !c->failed;
}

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
  const unsigned char *p = d.data();
  g_in.p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(d.size()));
  return g_in.p7Store && g_in.p7 ? 0 : 2;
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
  return pkcs7_ok(c.data(), c.size()) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_kvbench_VerifyRef_run(JNIEnv *env, jclass, jint op, jint threads,
                                                  jlong nanos, jlongArray out) {
  bool ready = op == kPkcs7 ? g_in.p7 != nullptr : g_in.chainStore != nullptr;
  if (!ready || op < 0 || op >= kOpCount || threads < 1 || !out || env->GetArrayLength(out) < 2)
    return 1;
  jlong result[2];
  bool ok = crew_round(crew_of(threads), op, nanos, result);
  env->SetLongArrayRegion(out, 0, 2, result);
  return ok ? 0 : 2;
}

}  // extern "C"
