#include "asc/pool.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <utility>

namespace {

constexpr int kThreadsPerProcessor = 4;
constexpr rlim_t kSpacePerThread = rlim_t{128} << 20;

}  // namespace

int WorkerPool::processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int WorkerPool::mostThreads() {
  rlim_t most = static_cast<rlim_t>(kThreadsPerProcessor) * static_cast<rlim_t>(processors());
  struct rlimit space;
  if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY)
    most = std::clamp<rlim_t>(space.rlim_cur / kSpacePerThread, 1, most);
  return static_cast<int>(most);
}

int WorkerPool::threadsFor(int jobs) { return std::min(jobs > 0 ? jobs : processors(), mostThreads()); }

WorkerPool::WorkerPool(int threads, const std::atomic<bool>& stop)
    : stop_(stop),
      // One job is done on the caller: a thread of its own would only add
      // its start, its stack and its memory arena to the run's processor
      // time.
      limit_(threads > 1 ? static_cast<std::size_t>(std::min(threads, mostThreads())) : 0),
      runs_(new Run[std::max<std::size_t>(limit_, 1)]) {
  threads_.reserve(limit_);
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  started_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::addThreads(std::size_t wanted) {
  const std::uint64_t current = list_;  // only the caller changes it
  while (threads_.size() < std::min(wanted, limit_)) {
    try {
      threads_.emplace_back(&WorkerPool::serve, this, threads_.size(), current);
    } catch (const std::exception&) {
      // The system gives no more threads (or no memory for one more): the
      // ones there are do the work.
      limit_ = threads_.size();
    }
  }
}

void WorkerPool::start(std::size_t count, Work work) {
  addThreads(count);
  if (threads_.empty()) {  // not a thread to be had: on the caller
    for (std::size_t i = 0; i < count && !stop_.load(std::memory_order_relaxed); ++i) {
      try {
        work(0, i);
      } catch (...) {
        keep(std::current_exception());
      }
    }
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    count_ = threads_.size();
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
  std::exception_ptr thrown;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [this] { return busy_ == 0; });
    thrown = std::exchange(thrown_, nullptr);
  }
  if (thrown) std::rethrow_exception(thrown);
}

void WorkerPool::keep(std::exception_ptr thrown) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!thrown_) thrown_ = std::move(thrown);
}

void WorkerPool::serve(std::size_t t, std::uint64_t done) {
  while (true) {
    std::size_t runs = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      started_.wait(lock, [&] { return closing_ || list_ != done; });
      if (closing_) return;
      done = list_;
      runs = count_;
    }
    for (std::size_t k = 0; k < runs; ++k) {
      Run& run = runs_[(t + k) % runs];
      while (!stop_.load(std::memory_order_relaxed)) {
        std::size_t i = run.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= run.end) break;
        try {
          work_(t, i);
        } catch (...) {  // nothing a work throws ends the process
          keep(std::current_exception());
        }
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (--busy_ == 0) finished_.notify_one();
  }
}
