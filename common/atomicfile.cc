#include "common/atomicfile.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

int createUnnamedIn(int dirFd) {
#ifdef O_TMPFILE
  return openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
  errno = EOPNOTSUPP;
  return -1;
#endif
}

int createExclusiveAt(int dirFd, const char* name) {
  return openat(dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
}

bool writeEveryByte(int fd, const void* bytes, std::size_t size) {
  const auto* at = static_cast<const unsigned char*>(bytes);
  while (size > 0) {
    ssize_t done = write(fd, at, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      if (done == 0) errno = EIO;
      return false;
    }
    at += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

int linkUnnamed(int fd, int dirFd, const char* name) {
  // Older kernels let only a process with the right to search every
  // directory link from the handle; /proc needs no such right. A refusal is
  // remembered, so that later files go through /proc at once.
  static std::atomic<bool> handleRefused{false};
  bool tried = false;
  if (!handleRefused.load(std::memory_order_relaxed)) {
    if (linkat(fd, "", dirFd, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT) return -1;  // an existing name and the like: the answer
    tried = true;                    // refused, or the directory is gone
  }
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  int linked = linkat(AT_FDCWD, self, dirFd, name, AT_SYMLINK_FOLLOW);
  if (linked == 0 && tried) handleRefused.store(true, std::memory_order_relaxed);
  return linked;
}

bool renameTemporary(int dirFd, const char* temporary, const char* name) {
  if (renameat(dirFd, temporary, dirFd, name) == 0) return true;
  removeTemporary(dirFd, temporary);
  return false;
}

void removeTemporary(int dirFd, const char* temporary) {
  int error = errno;
  unlinkat(dirFd, temporary, 0);
  errno = error;
}

bool syncDirectory(int dirFd) { return fsync(dirFd) == 0 || errno == EBADF || errno == EINVAL; }
