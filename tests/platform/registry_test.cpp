#include "platform/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct alignas(16) obj {
  char pad[16];
};

}  // namespace

TEST(Registry, KindsOwnersAndSingleRelease) {
  auto a = std::make_unique<obj>(), b = std::make_unique<obj>();
  EXPECT_FALSE(kv_reg_has(a.get(), KV_KIND_HANDLE));
  ASSERT_TRUE(kv_reg_add(a.get(), KV_KIND_SESSION, b.get()));
  EXPECT_TRUE(kv_reg_has(a.get(), KV_KIND_SESSION));
  EXPECT_FALSE(kv_reg_has(a.get(), KV_KIND_HANDLE));  // another kind
  EXPECT_FALSE(kv_reg_has(reinterpret_cast<char *>(a.get()) + 1, KV_KIND_SESSION));
  EXPECT_FALSE(kv_reg_has(nullptr, KV_KIND_SESSION));
  EXPECT_EQ(b.get(), kv_reg_owner(a.get(), KV_KIND_SESSION));
  EXPECT_EQ(nullptr, kv_reg_owner(a.get(), KV_KIND_LIST));
  EXPECT_FALSE(kv_reg_take(a.get(), KV_KIND_MODULE));
  EXPECT_TRUE(kv_reg_take(a.get(), KV_KIND_SESSION));
  EXPECT_FALSE(kv_reg_take(a.get(), KV_KIND_SESSION));  // a second release
  EXPECT_FALSE(kv_reg_has(a.get(), KV_KIND_SESSION));
}

TEST(Registry, TakesEverythingAnOwnerHasOfOneKind) {
  std::vector<obj> objs(300);
  obj owner, other;
  for (size_t i = 0; i < objs.size(); i++)
    ASSERT_TRUE(kv_reg_add(&objs[i], i % 3 ? KV_KIND_LIST : KV_KIND_SESSION,
                           i % 2 ? &owner : &other));
  void *out[64];
  size_t lists = 0, n;
  while ((n = kv_reg_take_owned(&owner, KV_KIND_LIST, out, 64)) > 0) {
    for (size_t k = 0; k < n; k++) EXPECT_FALSE(kv_reg_has(out[k], KV_KIND_LIST));
    lists += n;
  }
  size_t want = 0;
  for (size_t i = 0; i < objs.size(); i++) want += (i % 3 && i % 2) ? 1 : 0;
  EXPECT_EQ(want, lists);
  for (size_t i = 0; i < objs.size(); i++) {
    bool kept = !(i % 3 && i % 2);
    kv_kind k = i % 3 ? KV_KIND_LIST : KV_KIND_SESSION;
    EXPECT_EQ(kept, kv_reg_take(&objs[i], k)) << i;
  }
}

// Readers never lose a live object and never see a released one while other
// threads add and release many (growing the tables and clearing them in
// place underneath the readers).
TEST(Registry, LookupsHoldWhileOthersChurn) {
  std::vector<obj> stable(64), churn(8 * 2000);
  for (auto &o : stable) ASSERT_TRUE(kv_reg_add(&o, KV_KIND_HANDLE, nullptr));
  std::atomic<bool> stop{false};
  std::atomic<long> wrong{0};
  std::vector<std::thread> ts;
  for (int w = 0; w < 8; w++)
    ts.emplace_back([&, w] {
      obj *mine = &churn[w * 2000];
      for (int round = 0; round < 20; round++) {
        for (int i = 0; i < 2000; i++) kv_reg_add(&mine[i], KV_KIND_HANDLE, nullptr);
        for (int i = 0; i < 2000; i++)
          if (!kv_reg_take(&mine[i], KV_KIND_HANDLE)) wrong++;
        for (int i = 0; i < 2000; i += 97)
          if (kv_reg_has(&mine[i], KV_KIND_HANDLE)) wrong++;
      }
    });
  for (int r = 0; r < 4; r++)
    ts.emplace_back([&] {
      while (!stop.load())
        for (auto &o : stable)
          if (!kv_reg_has(&o, KV_KIND_HANDLE)) wrong++;
    });
  for (int w = 0; w < 8; w++) ts[w].join();
  stop = true;
  for (size_t i = 8; i < ts.size(); i++) ts[i].join();
  EXPECT_EQ(0, wrong.load());
  for (auto &o : stable) EXPECT_TRUE(kv_reg_take(&o, KV_KIND_HANDLE));
}
