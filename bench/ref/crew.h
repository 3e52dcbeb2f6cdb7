// The reference libraries' native threads: a crew kept for as long as the
// thread count stays the same and asleep between rounds, as the Java side's
// are (a thread made anew for each round would be scheduled differently on a
// busy machine). In a round every worker starts at the same instant and
// stops after the first operation that ends past the deadline. Driven from
// one Java thread at a time. Bench-only.
//
// Local is a worker's own state (made on its thread; good() false fails its
// rounds); run(op, local) does one operation and answers whether it worked.
#pragma once
#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/ref/ref_util.h"

namespace kvref {

template <class Local, bool (*run)(int, Local *)>
class Crew {
 public:
  // The crew of that many threads, made anew when the count changes. The
  // last one is never destroyed at exit: its threads may still be asleep in
  // it.
  static Crew *of(int threads) {
    static Crew *kept = nullptr;
    if (kept && static_cast<int>(kept->threads_.size()) == threads) return kept;
    delete kept;
    kept = new Crew(threads);
    return kept;
  }

  // One round of op: {operations, elapsed ns}; false when one failed.
  bool round(int op, int64_t nanos, jlong result[2]) {
    auto n = static_cast<int>(threads_.size());
    {
      std::lock_guard<std::mutex> lk(m_);
      op_ = op;
      nanos_ = nanos;
      done_ = 0;
      ready_ = 0;
      go_ = false;
      failed_ = false;
      ops_ = 0;
      last_end_ = 0;
      generation_++;
    }
    wake_.notify_all();
    while (ready_.load() < n) sched_yield();
    start_ = now_ns();
    go_.store(true, std::memory_order_release);
    std::unique_lock<std::mutex> lk(m_);
    finished_.wait(lk, [&] { return done_ == n; });
    result[0] = ops_.load();
    result[1] = last_end_.load() - start_;
    return !failed_;
  }

 private:
  explicit Crew(int threads) {
    for (int i = 0; i < threads; i++) threads_.emplace_back(&Crew::work, this);
  }
  ~Crew() {
    {
      std::lock_guard<std::mutex> lk(m_);
      closing_ = true;
    }
    wake_.notify_all();
    for (auto &t : threads_) t.join();
  }

  void timed(Local *l) {
    while (!go_.load(std::memory_order_acquire)) sched_yield();
    int64_t stop = start_ + nanos_, n = 0, end;
    do {
      if (!run(op_, l)) failed_ = true;
      n++;
      end = now_ns();
    } while (end < stop && !failed_.load(std::memory_order_relaxed));
    ops_.fetch_add(n);
    int64_t seen = last_end_.load();
    while (end > seen && !last_end_.compare_exchange_weak(seen, end)) {
    }
  }

  void work() {
    Local l;
    uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> lk(m_);
        wake_.wait(lk, [&] { return closing_ || generation_ != seen; });
        if (closing_) return;
        seen = generation_;
      }
      if (!l.good()) failed_ = true;
      ready_.fetch_add(1);
      timed(&l);
      std::lock_guard<std::mutex> lk(m_);
      if (++done_ == static_cast<int>(threads_.size())) finished_.notify_one();
    }
  }

  std::mutex m_;
  std::condition_variable wake_, finished_;
  std::vector<std::thread> threads_;
  uint64_t generation_ = 0;
  bool closing_ = false;
  int done_ = 0;
  // The current round.
  int op_ = 0;
  int64_t nanos_ = 0, start_ = 0;
  std::atomic<int> ready_{0};
  std::atomic<bool> go_{false}, failed_{false};
  std::atomic<int64_t> ops_{0}, last_end_{0};
};

}  // namespace kvref
