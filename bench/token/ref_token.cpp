// Reference side of the token benchmark: C_SignInit + C_Sign called straight
// from C on native threads, each on its own session, into a SoftHSM2 copy of
// its own that this library loads and initialises with CKF_OS_LOCKING_OK (the
// module locks for itself). It shows how far the module lets signing run in
// parallel; the same signature made by OpenSSL in software on as many threads
// shows how far the machine does at the time. Bench-only: never part of the
// product library or its jar.
#include <dlfcn.h>
#include <jni.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <p11-kit/pkcs11.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/ref/ref_util.h"
#include "kvbench_TokenRef.h"

namespace {

const unsigned char kSha256Prefix[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                       0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

enum Op : int { kToken = 0, kSoftware = 1 };

struct Token {
  CK_FUNCTION_LIST *f = nullptr;
  EVP_PKEY *soft = nullptr;  // an RSA-2048 key of our own for the software side
  std::vector<CK_SESSION_HANDLE> sessions;
  std::vector<CK_OBJECT_HANDLE> keys;  // the key as each session found it
  std::vector<unsigned char> data;
};
Token g_tok;

using kvref::now_ns;

// SHA-256 of the data, DigestInfo, C_SignInit + C_Sign: what the Java method
// does with its flags 0x10000 | 4. sig holds 512 bytes.
CK_RV sign_once(size_t i, unsigned char *sig, CK_ULONG *len) {
  unsigned char info[sizeof(kSha256Prefix) + SHA256_DIGEST_LENGTH];
  memcpy(info, kSha256Prefix, sizeof(kSha256Prefix));
  SHA256(g_tok.data.data(), g_tok.data.size(), info + sizeof(kSha256Prefix));
  CK_MECHANISM mech = {CKM_RSA_PKCS, nullptr, 0};
  *len = 512;
  CK_RV rv = g_tok.f->C_SignInit(g_tok.sessions[i], &mech, g_tok.keys[i]);
  return rv != CKR_OK ? rv : g_tok.f->C_Sign(g_tok.sessions[i], info, sizeof(info), sig, len);
}

// The same signature in software, on a context the thread keeps.
bool soft_once(EVP_PKEY_CTX **ctx, unsigned char *sig) {
  if (!*ctx) {
    *ctx = EVP_PKEY_CTX_new(g_tok.soft, nullptr);
    if (!*ctx || EVP_PKEY_sign_init(*ctx) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(*ctx, RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(*ctx, EVP_sha256()) != 1)
      return false;
  }
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(g_tok.data.data(), g_tok.data.size(), md);
  size_t len = 512;
  return EVP_PKEY_sign(*ctx, sig, &len, md, sizeof(md)) == 1;
}

CK_RV find_key(CK_SESSION_HANDLE s, const std::string &label, CK_OBJECT_HANDLE *key) {
  CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
  CK_ATTRIBUTE tmpl[] = {{CKA_CLASS, &cls, sizeof(cls)},
                         {CKA_LABEL, const_cast<char *>(label.data()), label.size()}};
  CK_ULONG n = 0;
  CK_RV rv = g_tok.f->C_FindObjectsInit(s, tmpl, 2);
  if (rv == CKR_OK) rv = g_tok.f->C_FindObjects(s, key, 1, &n);
  CK_RV fin = g_tok.f->C_FindObjectsFinal(s);
  if (rv == CKR_OK && n != 1) rv = CKR_KEY_HANDLE_INVALID;
  return rv != CKR_OK ? rv : fin;
}

// The slot whose token carries this label (blank-padded to 32 bytes).
CK_RV find_slot(const std::string &label, CK_SLOT_ID *out) {
  CK_ULONG n = 0;
  CK_RV rv = g_tok.f->C_GetSlotList(CK_TRUE, nullptr, &n);
  std::vector<CK_SLOT_ID> slots(n);
  if (rv == CKR_OK) rv = g_tok.f->C_GetSlotList(CK_TRUE, slots.data(), &n);
  if (rv != CKR_OK) return rv;
  char want[32];
  memset(want, ' ', sizeof(want));
  memcpy(want, label.data(), label.size() < sizeof(want) ? label.size() : sizeof(want));
  for (CK_ULONG i = 0; i < n && i < slots.size(); i++) {
    CK_TOKEN_INFO info;
    if (g_tok.f->C_GetTokenInfo(slots[i], &info) == CKR_OK &&
        memcmp(info.label, want, sizeof(want)) == 0) {
      *out = slots[i];
      return CKR_OK;
    }
  }
  return CKR_TOKEN_NOT_PRESENT;
}

// Loads the module, opens count sessions on the token, logs in on the first
// and finds the private key in each. 0, a PKCS#11 value, or 0x80000001 when
// the module does not load.
CK_RV open_token(const char *path, const std::string &label, const std::string &pin, int count) {
  void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  auto get =
      lib ? reinterpret_cast<CK_C_GetFunctionList>(dlsym(lib, "C_GetFunctionList")) : nullptr;
  if (!get || get(&g_tok.f) != CKR_OK) return 0x80000001UL;
  CK_C_INITIALIZE_ARGS args = {nullptr, nullptr, nullptr, nullptr, CKF_OS_LOCKING_OK, nullptr};
  CK_RV rv = g_tok.f->C_Initialize(&args);
  CK_SLOT_ID slot = 0;
  if (rv == CKR_OK) rv = find_slot(label, &slot);
  for (int i = 0; rv == CKR_OK && i < count; i++) {
    CK_SESSION_HANDLE s = 0;
    rv = g_tok.f->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &s);
    if (rv != CKR_OK) break;
    g_tok.sessions.push_back(s);
    if (i == 0)
      rv = g_tok.f->C_Login(
          s, CKU_USER, reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(pin.data())), pin.size());
    CK_OBJECT_HANDLE key = 0;
    if (rv == CKR_OK) rv = find_key(s, label, &key);
    g_tok.keys.push_back(key);
  }
  return rv;
}

// Native threads kept, one crew for each thread count, asleep between rounds
// as the Java side's are. Worker i signs on session i, or in software. In a
// round every worker starts at the same instant and stops after the first
// signature that ends past the deadline. Driven from one Java thread at a time.
struct Crew {
  std::mutex m;
  std::condition_variable wake, finished;
  std::vector<std::thread> threads;
  uint64_t generation = 0;
  int done = 0;
  int op = kToken;
  int64_t stop = 0;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false}, failed{false};
  std::atomic<int64_t> ops{0}, last_end{0};
};
// Never destroyed: their threads sleep until the process ends.
std::map<int, Crew *> g_crews;

void timed_round(Crew *c, size_t i, EVP_PKEY_CTX **ctx) {
  while (!c->go.load(std::memory_order_acquire)) sched_yield();
  unsigned char sig[512];
  CK_ULONG len;
  int64_t n = 0, end;
  do {
    bool ok = c->op == kToken ? sign_once(i, sig, &len) == CKR_OK : soft_once(ctx, sig);
    if (!ok) c->failed = true;
    n++;
    end = now_ns();
  } while (end < c->stop && !c->failed.load(std::memory_order_relaxed));
  c->ops.fetch_add(n);
  int64_t seen = c->last_end.load();
  while (end > seen && !c->last_end.compare_exchange_weak(seen, end)) {
  }
}

void worker(Crew *c, size_t i) {
  uint64_t seen = 0;
  EVP_PKEY_CTX *ctx = nullptr;  // kept for the life of the thread
  for (;;) {
    {
      std::unique_lock<std::mutex> lk(c->m);
      c->wake.wait(lk, [&] { return c->generation != seen; });
      seen = c->generation;
    }
    c->ready.fetch_add(1);
    timed_round(c, i, &ctx);
    std::lock_guard<std::mutex> lk(c->m);
    if (++c->done == static_cast<int>(c->threads.size())) c->finished.notify_one();
  }
}

Crew *crew_of(int threads) {
  Crew *&c = g_crews[threads];
  if (!c) {
    c = new Crew;
    for (int i = 0; i < threads; i++) c->threads.emplace_back(worker, c, static_cast<size_t>(i));
    for (auto &t : c->threads) t.detach();
  }
  return c;
}

bool crew_round(Crew *c, int op, int64_t nanos, jlong result[2]) {
  auto n = static_cast<int>(c->threads.size());
  {
    std::lock_guard<std::mutex> lk(c->m);
    c->op = op;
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
  int64_t start = now_ns();
  c->stop = start + nanos;
  c->go.store(true, std::memory_order_release);
  std::unique_lock<std::mutex> lk(c->m);
  c->finished.wait(lk, [&] { return c->done == n; });
  result[0] = c->ops.load();
  result[1] = c->last_end.load() - start;
  return !c->failed;
}

bool copy_string(JNIEnv *env, jstring s, std::string *out) {
  const char *p = s ? env->GetStringUTFChars(s, nullptr) : nullptr;
  if (!p) return false;
  *out = p;
  env->ReleaseStringUTFChars(s, p);
  return true;
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_kvbench_TokenRef_open(JNIEnv *env, jclass, jstring module,
                                                   jstring label, jstring pin, jint sessions,
                                                   jbyteArray data) {
  std::string path, lab, p;
  if (g_tok.f || sessions < 1 || !data || !copy_string(env, module, &path) ||
      !copy_string(env, label, &lab) || !copy_string(env, pin, &p))
    return -1;
  g_tok.data.resize(static_cast<size_t>(env->GetArrayLength(data)));
  env->GetByteArrayRegion(data, 0, static_cast<jsize>(g_tok.data.size()),
                          reinterpret_cast<jbyte *>(g_tok.data.data()));
  CK_RV rv = open_token(path.c_str(), lab, p, sessions);
  OPENSSL_cleanse(&p[0], p.size());
  if (rv == CKR_OK && !(g_tok.soft = EVP_RSA_gen(2048))) rv = CKR_HOST_MEMORY;
  return static_cast<jlong>(rv);
}

// One signature on the first session, for comparing with the other sides'.
JNIEXPORT jbyteArray JNICALL Java_kvbench_TokenRef_sign(JNIEnv *env, jclass) {
  unsigned char sig[512];
  CK_ULONG len;
  if (g_tok.sessions.empty() || sign_once(0, sig, &len) != CKR_OK) return nullptr;
  jbyteArray out = env->NewByteArray(static_cast<jsize>(len));
  if (out) env->SetByteArrayRegion(out, 0, static_cast<jsize>(len), reinterpret_cast<jbyte *>(sig));
  return out;
}

// Signs (op 0 on the token, thread i on session i; op 1 in software) on
// threads native threads for nanos; out = {signatures, elapsed ns}. 0, or
// non-zero when a signature failed.
JNIEXPORT jint JNICALL Java_kvbench_TokenRef_run(JNIEnv *env, jclass, jint op, jint threads,
                                                 jlong nanos, jlongArray out) {
  if (!g_tok.soft || (op != kToken && op != kSoftware) || threads < 1 ||
      static_cast<size_t>(threads) > g_tok.sessions.size() || !out || env->GetArrayLength(out) < 2)
    return 1;
  jlong result[2];
  bool ok = crew_round(crew_of(threads), op, nanos, result);
  env->SetLongArrayRegion(out, 0, 2, result);
  return ok ? 0 : 2;
}

}  // extern "C"
