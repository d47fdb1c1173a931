// The worker pool of a batch: a few threads sharing out the indices of a
// list. The work of an index touches only what belongs to that index and to
// the thread doing it, so the threads share nothing else.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

// Runs work(t, i) for every i below count on up to threads threads (the
// calling thread among them; t is the thread's number, below threads) and
// returns when all are done. Once stop is set no further index is started;
// the ones started finish.
//
// The list is cut into one run of neighbouring indices per thread. Each
// thread works through its own run first and then helps with the others', so
// that at any time the threads are far apart in the list: in a batch, in
// different directories, whose locks they would otherwise queue on for every
// file they name.
template <typename Work>
void runIndexed(std::size_t count, int threads, const std::atomic<bool>& stop, Work& work) {
  std::size_t runs = std::min(static_cast<std::size_t>(std::max(threads, 1)), std::max<std::size_t>(count, 1));
  struct Run {
    std::atomic<std::size_t> next{0};
    std::size_t end = 0;
  };
  std::unique_ptr<Run[]> run(new Run[runs]);
  for (std::size_t r = 0; r < runs; ++r) {
    run[r].next.store(count * r / runs, std::memory_order_relaxed);
    run[r].end = count * (r + 1) / runs;
  }
  auto worker = [&](std::size_t t) {
    for (std::size_t k = 0; k < runs; ++k) {
      Run& r = run[(t + k) % runs];
      while (!stop.load(std::memory_order_relaxed)) {
        std::size_t i = r.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= r.end) break;
        work(t, i);
      }
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(runs - 1);
  for (std::size_t t = 1; t < runs; ++t) pool.emplace_back(worker, t);
  worker(0);
  for (std::thread& t : pool) t.join();
}
