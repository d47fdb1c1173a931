// The pieces of an output that replaces a file whole: a new file in a
// directory held open (unnamed where the file system has them, else an
// exclusive temporary name), every byte written, a name given to it, the
// rename over the old name, and the directory synced. Each writer of the
// system (the dialogue programs, asc, the driver) builds its own output from
// these and keeps its own rules and messages. Plain POSIX: failures set
// errno and nothing throws.
#pragma once

#include <fcntl.h>

#include <cerrno>
#include <cstddef>

// The attempts at a fresh temporary name before a writer gives up.
inline constexpr int kTemporaryAttempts = 100;

// A new file without a name in the directory (O_TMPFILE): nothing of it is
// seen until it is named, and a killed process leaves nothing. -1 with errno
// where the file system or the kernel has none.
int createUnnamedIn(int dirFd);

// A new file of that name, exclusively: never an existing name, never
// through a symbolic link. -1 with errno.
int createExclusiveAt(int dirFd, const char* name);

// An exclusive new file under the first name nextName() gives that is not
// taken, tried kTemporaryAttempts times. -1 with errno (EEXIST when every
// name was taken).
template <typename NextName>
int createTemporaryIn(int dirFd, NextName&& nextName) {
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    int fd = createExclusiveAt(dirFd, nextName());
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Writes every byte, again after an interruption. False with errno; a
// write that takes nothing is EIO.
bool writeEveryByte(int fd, const void* bytes, std::size_t size);

// Gives an unnamed file a name in the directory: from its handle where the
// kernel lets this process, else through /proc. -1 with errno as linkat
// sets it (EEXIST: the name is taken; ENOENT: no way to name it here).
int linkUnnamed(int fd, int dirFd, const char* name);

// Names an unnamed file under the first name nextName() gives that is not
// taken. -1 with errno.
template <typename NextName>
int linkUnnamedAsTemporary(int fd, int dirFd, NextName&& nextName) {
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    if (linkUnnamed(fd, dirFd, nextName()) == 0) return 0;
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// Renames the temporary over name; when that fails the temporary is
// removed and errno is the rename's.
bool renameTemporary(int dirFd, const char* temporary, const char* name);

// Removes a temporary that is not to be named, keeping errno.
void removeTemporary(int dirFd, const char* temporary);

// Syncs the directory, so that a new name is on the disk too. A handle that
// cannot be synced (O_PATH) or a file system that cannot sync directories
// is no failure; false with errno otherwise.
bool syncDirectory(int dirFd);
