#include "asc/pool.h"

#include <algorithm>
#include <system_error>
#include <utility>

WorkerPool::WorkerPool(int threads, const std::atomic<bool>& stop)
    : stop_(stop), count_(static_cast<std::size_t>(std::max(threads, 1))), runs_(new Run[count_]) {
  // One job is done on the caller: a thread of its own would only add its
  // start, its stack and its memory arena to the run's processor time.
  std::size_t wanted = count_ > 1 ? count_ : 0;
  threads_.reserve(wanted);
  try {
    for (std::size_t t = 0; t < wanted; ++t) threads_.emplace_back(&WorkerPool::serve, this, t);
  } catch (const std::system_error&) {
    // The system gives no more threads: the ones there are do the work.
  }
  std::lock_guard<std::mutex> lock(mutex_);
  count_ = threads_.size();
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  started_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::start(std::size_t count, Work work) {
  if (threads_.empty()) {  // not a thread to be had: on the caller
    for (std::size_t i = 0; i < count && !stop_.load(std::memory_order_relaxed); ++i) work(0, i);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t r = 0; r < count_; ++r) {
      runs_[r].next.store(count * r / count_, std::memory_order_relaxed);
      runs_[r].end = count * (r + 1) / count_;
    }
    work_ = std::move(work);
    busy_ = count_;
    ++list_;
  }
  started_.notify_all();
}

void WorkerPool::finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [this] { return busy_ == 0; });
}

void WorkerPool::serve(std::size_t t) {
  std::uint64_t done = 0;
  while (true) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      started_.wait(lock, [&] { return closing_ || list_ != done; });
      if (closing_) return;
      done = list_;
    }
    for (std::size_t k = 0; k < count_; ++k) {
      Run& run = runs_[(t + k) % count_];
      while (!stop_.load(std::memory_order_relaxed)) {
        std::size_t i = run.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= run.end) break;
        work_(t, i);
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (--busy_ == 0) finished_.notify_one();
  }
}
