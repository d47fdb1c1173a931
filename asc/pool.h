// The worker pool of a batch: a few threads taking the indices of a list
// from one atomic counter. The work of an index touches only what belongs to
// that index, so the threads share nothing else.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

// Runs work(i) for every i below count on up to threads threads (the calling
// thread among them) and returns when all are done. Once stop is set no
// further index is started; the ones started finish. Returns how many indices
// were started: work ran for exactly 0 .. that number - 1.
template <typename Work>
std::size_t runIndexed(std::size_t count, int threads, const std::atomic<bool>& stop, Work& work) {
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    while (!stop.load(std::memory_order_relaxed)) {
      std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      work(i);
    }
  };
  std::size_t helpers = static_cast<std::size_t>(std::max(threads, 1)) - 1;
  helpers = std::min(helpers, count > 0 ? count - 1 : 0);
  std::vector<std::thread> pool;
  pool.reserve(helpers);
  for (std::size_t t = 0; t < helpers; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  return std::min(next.load(), count);
}
