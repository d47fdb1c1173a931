// The worker pool of a batch: threads that stay for the whole batch and
// share out the indices of one list at a time. The work of an index touches
// only what belongs to that index and to the thread doing it, so the threads
// share nothing else. The caller is free while a list is being worked
// through (the batch reads the next directories meanwhile). A pool of one
// (or one the system gives no threads) works on the caller instead.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
 public:
  // work(t, i): index i of the list, on the thread numbered t (below the
  // number of threads).
  using Work = std::function<void(std::size_t, std::size_t)>;

  // Once stop is set no further index is started; the ones started finish.
  WorkerPool(int threads, const std::atomic<bool>& stop);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Starts the threads on the indices below count and returns at once (a
  // pool without threads returns when they are done). The list before has
  // to be finished.
  void start(std::size_t count, Work work);
  // Waits until the list started last is done.
  void finish();

 private:
  // The list is cut into one run of neighbouring indices per thread. Each
  // thread works through its own run first and then helps with the others',
  // so that at any time the threads are far apart in the list: in a batch,
  // in different directories, whose locks they would otherwise queue on for
  // every file they name.
  struct Run {
    std::atomic<std::size_t> next{0};
    std::size_t end = 0;
  };

  void serve(std::size_t t);

  const std::atomic<bool>& stop_;
  std::size_t count_;
  std::unique_ptr<Run[]> runs_;
  Work work_;
  std::mutex mutex_;
  std::condition_variable started_, finished_;
  std::uint64_t list_ = 0;  // the number of lists started
  std::size_t busy_ = 0;    // threads still on the current list
  bool closing_ = false;
  std::vector<std::thread> threads_;
};
