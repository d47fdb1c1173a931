/*
 * Workers count finished files in atomics, and one at a time redraws the line from them. The total
 * has to be set before workers start, since total_ is not atomic and setTotal takes no lock.
 */
#include "asc/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

ProgressBar::ProgressBar(bool wanted, bool countFailures, std::chrono::steady_clock::time_point start)
    : shown_(wanted && isatty(STDERR_FILENO)), countFailures_(countFailures), start_(start) {}

void ProgressBar::advance(bool failed) {
  if (!shown_) return;
  // Counted before the lock is tried, so a skipped drawing loses no file.
  done_.fetch_add(1);
  if (failed) failed_.fetch_add(1);
  // A worker that finds another drawing goes on; the next file draws.
  std::unique_lock<std::mutex> lock(drawing_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  auto now = std::chrono::steady_clock::now();
  if (now - lastDrawn_ < std::chrono::milliseconds(100)) return;
  lastDrawn_ = now;
  draw(now);
}

void ProgressBar::draw(std::chrono::steady_clock::time_point now) {
  long done = done_.load();
  double seconds = std::chrono::duration<double>(now - start_).count();
  double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  constexpr int kWidth = 30;
  // Multiplied before dividing: 50 of 200 files give 30 * 50 / 200 = 7 marks. The min keeps the
  // fill within bar.
  int filled = total_ > 0 ? static_cast<int>(kWidth * std::min(done, total_) / total_) : 0;
  char bar[kWidth + 1];
  std::memset(bar, '.', kWidth);
  std::memset(bar, '#', static_cast<std::size_t>(filled));
  bar[kWidth] = '\0';
  double left = rate > 0 ? static_cast<double>(total_ - done) / rate : 0;
  char failures[32] = "";
  if (countFailures_) std::snprintf(failures, sizeof failures, "%ld failed, ", failed_.load());
  std::fprintf(stderr, "\r\033[K[%s] %ld/%ld files, %s%.0f files/s, %.0f s left", bar, done, total_, failures, rate,
               left);
  std::fflush(stderr);
}

void ProgressBar::finish() {
  if (!shown_) return;
  // Waits, unlike advance, so that a line still being drawn is complete before it is cleared.
  std::lock_guard<std::mutex> lock(drawing_);
  std::fputs("\r\033[K", stderr);
}
