#include "common/host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "common/atomicfile.h"

namespace {

// Temporary files that exist right now, for the signal handler.
constexpr int kCleanupSlots = 4;
// A memory writer's first room: a full-size point file, a quarter of a boundary file.
constexpr std::size_t kMemorySinkStart = 64 * 1024;
struct CleanupSlot {
  volatile std::sig_atomic_t used;
  char name[48];
};
CleanupSlot cleanupSlots[kCleanupSlots];

int claimCleanupSlot(const char* name) {
  for (int i = 0; i < kCleanupSlots; ++i) {
    if (!cleanupSlots[i].used) {
      std::snprintf(cleanupSlots[i].name, sizeof cleanupSlots[i].name, "%s", name);
      cleanupSlots[i].used = 1;
      return i;
    }
  }
  return -1;
}

void releaseCleanupSlot(int slot) {
  if (slot >= 0 && slot < kCleanupSlots) cleanupSlots[slot].used = 0;
}

extern "C" void removeTemporariesAndDie(int sig) {
  for (int i = 0; i < kCleanupSlots; ++i) {
    if (cleanupSlots[i].used) unlink(cleanupSlots[i].name);
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// The bulk buffers: one per file open at once (a run has one input and one
// output open, a test a few more); a file opened when all are taken keeps
// its small buffer.
constexpr int kBulkBuffers = 4;
constexpr std::size_t kMemoryWindow = std::size_t{1} << 30;
alignas(64) unsigned char bulkBuffers[kBulkBuffers][kHostBulkSize];
std::atomic<bool> bulkTaken[kBulkBuffers];

int claimBulk() {
  for (int i = 0; i < kBulkBuffers; ++i) {
    bool expected = false;
    if (bulkTaken[i].compare_exchange_strong(expected, true)) return i;
  }
  return -1;
}

template <typename Stream>
void takeBulk(Stream& stream) {
  if (stream.bulk >= 0) return;
  int i = claimBulk();
  if (i < 0) return;
  stream.bulk = i;
  stream.data = bulkBuffers[i];
  stream.capacity = kHostBulkSize;
}

template <typename Stream>
void giveBackBulk(Stream& stream) {
  if (stream.bulk >= 0) bulkTaken[stream.bulk].store(false);
  stream.bulk = -1;
  stream.data = stream.buffer;
  stream.capacity = kHostBufferSize;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (lowerAscii(*a) != lowerAscii(*b)) return false;
  }
  return *a == *b;
}

HostStatus statusOfErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return HostStatus::NotFound;
    case EACCES:
    case EPERM:
      return HostStatus::AccessDenied;
    case EISDIR:
      return HostStatus::NotAFile;
    default:
      return HostStatus::Failed;
  }
}

bool copyName(const char* name, char* into, std::size_t size) {
  std::size_t n = std::strlen(name);
  if (n + 1 > size) return false;
  std::memcpy(into, name, n + 1);
  return true;
}

// Whether an output may take the name: nothing there, or a regular file.
bool replaceable(const char* name) {
  struct stat info;
  return lstat(name, &info) != 0 || S_ISREG(info.st_mode);
}

}  // namespace

int hostReadByte(HostReader& reader) {
  if (reader.position < reader.length) return reader.data[reader.position++];
  if (reader.memory != nullptr) {
    // Bytes in memory are read where they lie, not copied through the
    // buffer: its window edges would send a line to the slow path every few
    // kilobytes. The window only keeps positions within an int.
    std::size_t left = reader.memorySize - reader.memoryAt;
    if (left == 0) return kHostEnd;
    std::size_t take = left < kMemoryWindow ? left : kMemoryWindow;
    reader.data = reader.memory + reader.memoryAt;
    reader.memoryAt += take;
    reader.length = static_cast<int>(take);
    reader.position = 1;
    return reader.data[0];
  }
  if (reader.fd < 0 || reader.failed) return reader.failed ? kHostError : kHostEnd;
  unsigned char* room = reader.bulk >= 0 ? bulkBuffers[reader.bulk] : reader.buffer;
  for (;;) {
    ssize_t got = read(reader.fd, room, static_cast<std::size_t>(reader.capacity));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // A closed or unreadable standard input reads as its end; a data file
      // that fails to read is reported as such by the caller.
      reader.failed = true;
      return kHostError;
    }
    if (got == 0) return kHostEnd;
    reader.data = room;
    reader.length = static_cast<int>(got);
    reader.position = 1;
    reader.fileAt += static_cast<long>(got);
    return reader.data[0];
  }
}

bool hostReadBytes(HostReader& reader, void* into, std::size_t n, std::size_t* got) {
  auto* out = static_cast<unsigned char*>(into);
  std::size_t done = 0;
  while (done < n) {
    if (reader.position < reader.length) {
      std::size_t take = static_cast<std::size_t>(reader.length - reader.position);
      if (take > n - done) take = n - done;
      std::memcpy(out + done, reader.data + reader.position, take);
      reader.position += static_cast<int>(take);
      done += take;
      continue;
    }
    int byte = hostReadByte(reader);
    if (byte < 0) break;
    out[done++] = static_cast<unsigned char>(byte);
  }
  if (got != nullptr) *got = done;
  return done == n;
}

void hostReleaseReader(HostReader& reader) {
  if (reader.closeOnRelease && reader.fd >= 0) close(reader.fd);
  giveBackBulk(reader);
  reader.fd = -1;
  reader.closeOnRelease = false;
  reader.failed = false;
  reader.length = 0;
  reader.position = 0;
  reader.memory = nullptr;
  reader.memorySize = 0;
  reader.memoryAt = 0;
  reader.fileAt = 0;
}

void hostHandOverReader(HostReader& from, HostReader& to) {
  hostReleaseReader(to);
  to.fd = from.fd;
  to.closeOnRelease = from.closeOnRelease;
  to.failed = from.failed;
  if (from.bulk >= 0) {
    to.bulk = from.bulk;
    to.data = from.data;
    to.capacity = from.capacity;
    from.bulk = -1;
    from.data = from.buffer;
    from.capacity = kHostBufferSize;
  }
  from.fd = -1;
  from.closeOnRelease = false;
  hostReleaseReader(from);
}

bool hostSeekReader(HostReader& reader, long offset) {
  if (reader.memory != nullptr) {
    if (offset < 0 || static_cast<std::size_t>(offset) > reader.memorySize) return false;
    reader.memoryAt = static_cast<std::size_t>(offset);
    reader.length = 0;
    reader.position = 0;
    return true;
  }
  // A file opened here was read from its start: its buffered bytes are
  // those before fileAt.
  long bufferedFrom = reader.fileAt - reader.length;
  if (reader.closeOnRelease && !reader.failed && offset >= bufferedFrom && offset <= reader.fileAt) {
    reader.position = static_cast<int>(offset - bufferedFrom);
    return true;
  }
  if (reader.fd < 0 || lseek(reader.fd, offset, SEEK_SET) < 0) return false;
  reader.length = 0;
  reader.position = 0;
  reader.failed = false;
  reader.fileAt = offset;
  return true;
}

bool hostFlush(HostWriter& writer) {
  if (writer.failed) return false;
  if (writer.length == 0) return true;
  if (writer.sink != nullptr) {
    // Room for a whole data file at the first flush, so that its buffers are
    // not copied again each time the vector would have doubled.
    Bytes& sink = *writer.sink;
    if (sink.capacity() - sink.size() < static_cast<std::size_t>(writer.length))
      sink.reserve(std::max<std::size_t>(2 * sink.capacity(), kMemorySinkStart));
    sink.insert(sink.end(), writer.data, writer.data + writer.length);
    writer.length = 0;
    return true;
  }
  if (writer.fd < 0 || !writeEveryByte(writer.fd, writer.data, static_cast<std::size_t>(writer.length))) {
    writer.failed = true;
    return false;
  }
  writer.length = 0;
  return true;
}

bool hostWriteBytes(HostWriter& writer, const void* bytes, std::size_t n) {
  const auto* in = static_cast<const unsigned char*>(bytes);
  while (n > 0) {
    if (writer.failed) return false;
    if (writer.length == writer.capacity && !hostFlush(writer)) return false;
    std::size_t room = static_cast<std::size_t>(writer.capacity - writer.length);
    std::size_t take = n < room ? n : room;
    std::memcpy(writer.data + writer.length, in, take);
    writer.length += static_cast<int>(take);
    in += take;
    n -= take;
  }
  return !writer.failed;
}

HostStatus hostResolveExisting(const char* name, char* resolved, std::size_t size) {
  struct stat info;
  if (stat(name, &info) == 0) return copyName(name, resolved, size) ? HostStatus::Ok : HostStatus::Failed;
  if (errno != ENOENT) return statusOfErrno(errno);
  DIR* dir = opendir(".");
  if (dir == nullptr) return HostStatus::NotFound;
  int matches = 0;
  while (const dirent* entry = readdir(dir)) {
    if (equalIgnoringCase(entry->d_name, name)) {
      if (++matches == 1 && !copyName(entry->d_name, resolved, size)) matches = 2;
    }
  }
  closedir(dir);
  return matches == 1 ? HostStatus::Ok : HostStatus::NotFound;
}

HostStatus hostOpenRead(const char* name, HostReader& reader) {
  char resolved[256];
  HostStatus found = hostResolveExisting(name, resolved, sizeof resolved);
  if (found != HostStatus::Ok) return found;
  // Non-blocking so that a pipe or device of that name cannot stall the open;
  // only regular files are accepted.
  int fd = open(resolved, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return statusOfErrno(errno);
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return HostStatus::NotAFile;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  hostReleaseReader(reader);
  reader.fd = fd;
  reader.closeOnRelease = true;
  takeBulk(reader);
  return HostStatus::Ok;
}

HostStatus hostCreate(const char* finalName, HostWriter& writer) {
  // Only a regular file is ever replaced: not a device, a FIFO, a directory
  // or a symbolic link, whatever it leads to.
  if (!replaceable(finalName)) return HostStatus::NotAFile;
  if (!copyName(finalName, writer.finalName, sizeof writer.finalName)) return HostStatus::Failed;
  // Temporary names begin with a dot, which no built file name can.
  static unsigned sequence = 0;
  // Each name is in the cleanup table before its file exists.
  int slot = -1;
  int fd = createTemporaryIn(AT_FDCWD, [&] {
    releaseCleanupSlot(slot);
    std::snprintf(writer.tempName, sizeof writer.tempName, ".asc-%ld-%u.tmp", static_cast<long>(getpid()), sequence++);
    slot = claimCleanupSlot(writer.tempName);
    return writer.tempName;
  });
  if (fd < 0) {
    int err = errno;
    releaseCleanupSlot(slot);
    return statusOfErrno(err);
  }
  writer.fd = fd;
  writer.closeOnRelease = true;
  writer.failed = false;
  writer.length = 0;
  writer.slot = slot;
  takeBulk(writer);
  return HostStatus::Ok;
}

void hostDiscard(HostWriter& writer) {
  if (writer.sink != nullptr) {
    writer.sink->clear();
    writer.sink = nullptr;
    writer.length = 0;
    return;
  }
  if (writer.fd >= 0) close(writer.fd);
  if (writer.tempName[0] != '\0') unlink(writer.tempName);
  releaseCleanupSlot(writer.slot);
  writer.slot = -1;
  writer.fd = -1;
  writer.length = 0;
  writer.tempName[0] = '\0';
  writer.closeOnRelease = false;
  giveBackBulk(writer);
}

bool hostCommit(HostWriter& writer) {
  if (writer.sink != nullptr) {
    bool flushed = hostFlush(writer);
    writer.sink = nullptr;
    return flushed;
  }
  bool ok = hostFlush(writer);
  // On the disk before it takes the name, so that a power cut cannot leave
  // an empty file there.
  if (ok && writer.fd >= 0 && fsync(writer.fd) != 0) ok = false;
  if (writer.fd >= 0 && close(writer.fd) != 0) ok = false;
  writer.fd = -1;
  if (ok && replaceable(writer.finalName)) {
    ok = renameTemporary(AT_FDCWD, writer.tempName, writer.finalName);
  } else {
    ok = false;
    removeTemporary(AT_FDCWD, writer.tempName);
  }
  releaseCleanupSlot(writer.slot);
  writer.slot = -1;
  writer.tempName[0] = '\0';
  writer.length = 0;
  writer.closeOnRelease = false;
  giveBackBulk(writer);
  return ok;
}

void hostAttachReader(HostReader& reader, int fd) {
  hostReleaseReader(reader);
  reader.fd = fd;
}

void hostAttachWriter(HostWriter& writer, int fd) {
  giveBackBulk(writer);
  writer.fd = fd;
  writer.closeOnRelease = false;
  writer.failed = false;
  writer.length = 0;
  writer.slot = -1;
  writer.tempName[0] = '\0';
  writer.sink = nullptr;
}

void hostAttachMemoryReader(HostReader& reader, const unsigned char* bytes, std::size_t size) {
  hostReleaseReader(reader);
  reader.memory = bytes;
  reader.memorySize = size;
}

void hostAttachMemoryWriter(HostWriter& writer, Bytes& sink) {
  hostAttachWriter(writer, -1);
  writer.sink = &sink;
}

void hostReleaseWriter(HostWriter& writer) {
  if (writer.closeOnRelease && writer.fd >= 0) close(writer.fd);
  writer.fd = -1;
  writer.length = 0;
  giveBackBulk(writer);
}

bool hostIsTerminal(int fd) { return isatty(fd) == 1; }

void hostInstallSignalHandling() {
  std::signal(SIGPIPE, SIG_IGN);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(sig, removeTemporariesAndDie);
}
