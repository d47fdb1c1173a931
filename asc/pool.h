// The worker pool of a batch: threads that stay for the whole batch and
// share out the indices of one list at a time. The work of an index touches
// only what belongs to that index and to the thread doing it, so the threads
// share nothing else. The caller is free while a list is being worked
// through (the batch reads the next directories meanwhile). A pool of one
// (or one the system gives no threads) works on the caller instead.
//
// A pool never runs more threads than the longest list it was given, nor
// more than mostThreads(): the threads are started as the lists need them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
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

  // The processors this process may run on (its affinity), at least 1.
  static int processors();
  // The most threads a pool runs, whatever it is asked for: four a
  // processor (a few keep one busy while the others wait on the disk; more
  // only wait), and under a limit on the address space (ulimit -v) one for
  // each 128 MiB of it, the room a thread takes with its stack, its arena
  // of the allocator and the buffers of a large file.
  static int mostThreads();
  // The threads for jobs asked (0: one a processor), within mostThreads().
  static int threadsFor(int jobs);

  // Once stop is set no further index is started; the ones started finish.
  WorkerPool(int threads, const std::atomic<bool>& stop);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Starts the threads on the indices below count and returns at once (a
  // pool without threads returns when they are done). The list before has
  // to be finished.
  void start(std::size_t count, Work work);
  // Waits until the list started last is done. Whatever a work threw is
  // caught on its thread, the other indices go on, and the first exception
  // of the list is thrown here, on the caller's thread.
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

  // Up to wanted threads in all, with the pool at rest; fewer when the
  // system gives no more (the pool then stays at those).
  void addThreads(std::size_t wanted);
  void serve(std::size_t t, std::uint64_t done);
  void keep(std::exception_ptr thrown);

  const std::atomic<bool>& stop_;
  std::size_t limit_;      // the most threads
  std::size_t count_ = 0;  // the threads working on the current list
  std::unique_ptr<Run[]> runs_;
  Work work_;
  std::mutex mutex_;
  std::condition_variable started_, finished_;
  std::uint64_t list_ = 0;  // the number of lists started
  std::size_t busy_ = 0;    // threads still on the current list
  bool closing_ = false;
  std::exception_ptr thrown_;  // the first a work of the list threw
  std::vector<std::thread> threads_;
};
