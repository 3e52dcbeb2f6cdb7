// The engine across threads: objects decoded on one thread are used and
// released on others while threads come and go, a key shared by many threads
// signs as one thread does (a token key still on its token), and the threads
// alive at once hold slots of their own.
#include "cert_testkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pki/certs.h"
#include "pki/digest.h"
#include "pki/libctx.h"

using kvkeys::Handle;
using kvtest::bytes;
using kvtest::must_run;
using kvtest::read_file;

namespace {

constexpr uint32_t kSha256Data = 4 | XSIGN_DIGEST_DATA;

// A self-signed certificate with its key in the forms the engine reads.
struct Material {
  kvtest::TempDir dir;
  bytes cert, p1, p8, pub, msg, sig;  // sig: openssl's SHA-256 signature of msg
  Material() {
    std::string d = dir.path;
    must_run("cd " + d +
             " && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out k.pem"
             " && openssl req -x509 -new -key k.pem -subj /CN=threads -days 30 -outform DER"
             " -out cert.der && openssl rsa -in k.pem -traditional -outform DER -out p1.der"
             " && openssl pkcs8 -topk8 -nocrypt -in k.pem -outform DER -out p8.der"
             " && openssl pkey -in k.pem -pubout -outform DER -out pub.der"
             " && printf 'signed on some thread' > msg"
             " && openssl dgst -sha256 -sign k.pem -out sig msg 2>&1");
    cert = read_file(dir.file("cert.der"));
    p1 = read_file(dir.file("p1.der"));
    p8 = read_file(dir.file("p8.der"));
    pub = read_file(dir.file("pub.der"));
    msg = read_file(dir.file("msg"));
    sig = read_file(dir.file("sig"));
  }
};

XHandle *decode(int32_t type, const bytes &der) {
  XHandle *h = nullptr;
  if (zmxCryptDecodeObject(&h, type, der.data(), static_cast<uint32_t>(der.size()), 0, nullptr) !=
      XRC_OK)
    return nullptr;
  return h;
}

bytes sign(XHandle *key, const bytes &msg) {
  XBlob out = {0, nullptr};
  bytes sig;
  if (zmxCryptPureSign(key, msg.data(), static_cast<uint32_t>(msg.size()), kSha256Data, &out) ==
      XRC_OK)
    sig.assign(out.data, out.data + out.length);
  zmxCryptFreeBlob(&out);
  return sig;
}

bytes der_of(XHandle *h) {
  XBlob out = {0, nullptr};
  bytes der;
  if (zmxCryptEncodeObject(h, h->type, &out, 0, nullptr) == XRC_OK)
    der.assign(out.data, out.data + out.length);
  zmxCryptFreeBlob(&out);
  return der;
}

// One set of objects, decoded by a producer and used by a consumer.
struct Item {
  XHandle *cert, *p1, *p8, *pub;
  std::thread::id maker;
};

struct Queue {
  std::mutex m;
  std::condition_variable cv;
  std::deque<Item> items;
  void push(const Item &it) {
    std::lock_guard<std::mutex> g(m);
    items.push_back(it);
    cv.notify_one();
  }
  Item pop() {
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return !items.empty(); });
    Item it = items.front();
    items.pop_front();
    return it;
  }
};

// Everything a consumer checks of one set; the count of failed checks.
int use_and_release(const Item &it, const Material &m) {
  int bad = it.maker == std::this_thread::get_id();  // must cross threads
  bad += zmxCryptVerifyObject(it.cert, it.pub) != XRC_OK;
  XHandle *cert_key = nullptr;
  bad += zmxCryptCertGetPublicKey(it.cert, &cert_key) != XRC_OK;
  bad += zmxCryptCheckKeyPair(it.p8, cert_key) != XRC_OK;
  for (XHandle *key : {it.p1, it.p8}) {
    bytes s = sign(key, m.msg);
    bad += s != m.sig;
    bad += zmxCryptPureVerify(cert_key, s.data(), static_cast<uint32_t>(s.size()), m.msg.data(),
                              static_cast<uint32_t>(m.msg.size()), kSha256Data) != XRC_OK;
  }
  bad += der_of(it.p1) != m.p1;  // both forms encode as the traditional key
  bad += der_of(it.p8) != m.p1;
  bad += der_of(it.pub) != m.pub;
  bad += der_of(it.cert) != m.cert;
  for (XHandle *h : {cert_key, it.cert, it.p1, it.p8, it.pub}) zmxCryptFreeHandle(h);
  return bad;
}

}  // namespace

// Producers decode and end; consumers, started at other times, use what they
// made and release it. More threads come and go than the pool has slots.
TEST(Threads, ObjectsMadeOnOneThreadServeAndDieOnAnother) {
  Material m;
  constexpr int kPairs = 24, kSetsEach = 3;
  Queue q;
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kPairs; i++) {
    threads.emplace_back([&, i] {
      std::this_thread::sleep_for(std::chrono::milliseconds(3 * i));
      for (int k = 0; k < kSetsEach; k++) {
        Item it = {decode(XH_CERT, m.cert), decode(XH_PRIVATE_KEY, m.p1),
                   decode(XH_PRIVATE_KEY, m.p8), decode(XH_PUBLIC_KEY, m.pub),
                   std::this_thread::get_id()};
        if (!it.cert || !it.p1 || !it.p8 || !it.pub) bad++;
        q.push(it);
      }
    });
    threads.emplace_back([&, i] {
      std::this_thread::sleep_for(std::chrono::milliseconds(3 * (kPairs - i)));
      for (int k = 0; k < kSetsEach; k++) bad += use_and_release(q.pop(), m);
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(0, bad.load());
}

// PKCS#1 v1.5 is deterministic: every thread's signature with one shared key
// is openssl's, for a key decoded by the engine and one read by OpenSSL. A
// token key shared the same way does every operation on its token.
TEST(Threads, OneKeySharedByManyThreadsSignsAsOpensslDoes) {
  Material m;
  Handle decoded(decode(XH_PRIVATE_KEY, m.p8));
  Handle read(kvkeys::wrap_private(kvkeys::read_private_pem(m.dir.file("k.pem"))));
  ASSERT_NE(nullptr, decoded.h);
  kvkeys::TokenKey token(static_cast<EVP_PKEY *>(read->object));
  constexpr int kThreads = 20, kEach = 5;
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; i++)
        for (XHandle *key : {decoded.h, read.h, token.priv.h}) bad += sign(key, m.msg) != m.sig;
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(0, bad.load());
  EXPECT_EQ(kThreads * kEach, kvkeys::TokenKey::calls());
}

// Sixteen live threads hold sixteen slots with contexts of their own; a thread
// that starts after one ended takes the slot it left.
TEST(Threads, LiveThreadsHoldSlotsOfTheirOwn) {
  struct Seen {
    int index;
    uint32_t slot;
    OSSL_LIB_CTX *object, *work;
  };
  std::mutex m;
  std::condition_variable cv;
  std::vector<Seen> seen;
  int released = -1;  // index of the thread told to end
  auto claim = [&](int index) {
    Seen s = {index, zmx_slot(), zmx_object_libctx(), zmx_work_libctx()};
    std::unique_lock<std::mutex> g(m);
    seen.push_back(s);
    cv.notify_all();
    cv.wait(g, [&] { return released == index || released == -2; });
  };
  Seen mine = {-1, zmx_slot(), zmx_object_libctx(), zmx_work_libctx()};
  std::vector<std::thread> threads;
  for (int i = 0; i < static_cast<int>(kCtxPoolSize) - 1; i++) threads.emplace_back(claim, i);
  {
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return seen.size() == kCtxPoolSize - 1; });
  }
  std::set<uint32_t> slots = {mine.slot};
  std::set<OSSL_LIB_CTX *> contexts = {mine.object, mine.work};
  for (const Seen &s : seen) {
    slots.insert(s.slot);
    contexts.insert(s.object);
    contexts.insert(s.work);
  }
  EXPECT_EQ(kCtxPoolSize, slots.size());
  EXPECT_EQ(2 * kCtxPoolSize, contexts.size());
  EXPECT_EQ(0u, contexts.count(nullptr));

  uint32_t left = kCtxPoolSize;
  for (const Seen &s : seen)
    if (s.index == 3) left = s.slot;
  {
    std::lock_guard<std::mutex> g(m);
    released = 3;
  }
  cv.notify_all();
  threads[3].join();
  uint32_t taken = kCtxPoolSize;
  std::thread([&] { taken = zmx_slot(); }).join();
  EXPECT_EQ(left, taken);
  {
    std::lock_guard<std::mutex> g(m);
    released = -2;
  }
  cv.notify_all();
  for (auto &t : threads)
    if (t.joinable()) t.join();
}
