// The progress bar of asc's commands over many files: on standard error,
// on a terminal only, redrawn at most every 100 ms.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>

class ProgressBar {
 public:
  // countFailures: the line says how many files failed (the conversions).
  ProgressBar(bool wanted, bool countFailures, std::chrono::steady_clock::time_point start);
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  bool shown() const { return shown_; }
  void setTotal(long total) { total_ = total; }
  // One file done; called from any worker. Nothing here allocates, so
  // nothing can throw.
  void advance(bool failed);
  // Clears the line, so that what follows stands alone.
  void finish();

 private:
  void draw(std::chrono::steady_clock::time_point now);

  bool shown_;
  bool countFailures_;
  long total_ = 0;
  std::atomic<long> done_{0}, failed_{0};
  std::chrono::steady_clock::time_point start_, lastDrawn_;
  std::mutex drawing_;
};
