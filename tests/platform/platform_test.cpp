#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/lock.h"
#include "platform/xmem.h"

TEST(Blob, PutFollowsTheOutputBufferConvention) {
  const uint8_t src[3] = {1, 2, 3};
  XBlob a{0, nullptr};
  ASSERT_EQ(XRC_OK, xblob_put(&a, src, 3));
  EXPECT_EQ(3u, a.length);
  EXPECT_EQ(0, a.data[3]);
  zmxCryptFreeBlob(&a);
  EXPECT_EQ(nullptr, a.data);
  EXPECT_EQ(0u, a.length);

  uint8_t buf[2];
  XBlob b{2, buf};
  EXPECT_EQ(XRC_BUFFER_TOO_SMALL, xblob_put(&b, src, 3));
  EXPECT_EQ(3u, b.length);
  uint8_t big[8];
  XBlob c{8, big};
  ASSERT_EQ(XRC_OK, xblob_put(&c, src, 3));
  EXPECT_EQ(3u, c.length);
}

TEST(Lock, CriticalSectionIsRecursiveAndExcludes) {
  kv_critsec cs;
  ASSERT_EQ(0, kv_critsec_init(&cs));
  long counter = 0;
  std::vector<std::thread> ts;
  for (int t = 0; t < 8; t++)
    ts.emplace_back([&] {
      for (int i = 0; i < 10000; i++) {
        kv_hold h(&cs);
        kv_hold again(&cs);
        counter++;
      }
    });
  for (auto &t : ts) t.join();
  EXPECT_EQ(80000, counter);
  kv_critsec_destroy(&cs);
}

TEST(Lock, MutexHandleAnswersBadForNull) {
  EXPECT_EQ(KV_MUTEX_BAD, kv_mutex_wait(nullptr));
  EXPECT_EQ(KV_MUTEX_BAD, kv_mutex_release(nullptr));
  EXPECT_EQ(KV_MUTEX_BAD, kv_mutex_close(nullptr));
  kv_mutex *m = kv_mutex_create();
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(KV_MUTEX_OK, kv_mutex_wait(m));
  EXPECT_EQ(KV_MUTEX_OK, kv_mutex_release(m));
  EXPECT_EQ(KV_MUTEX_OK, kv_mutex_close(m));
}
