// Where a dataset's file lives, and how a formed file is put there.
#include "gdal/sheetplace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "common/atomicfile.h"
#include "cpl_conv.h"
#include "cpl_error.h"
#include "cpl_string.h"
#include "cpl_vsi.h"

namespace {

// How long a save waits for another save of the same file to finish.
constexpr int kLockWaitMilliseconds = 30000;
constexpr int kLockStepMilliseconds = 10;

// A save over a file another save changed since it was read (the disk's or
// a virtual file system's) writes nothing.
constexpr const char* kChangedUnderneath =
    "another save changed the file since it was read; nothing was written (open it again and repeat the edits)";

bool isVirtualName(const std::string& name) { return name.rfind("/vsi", 0) == 0; }

std::string directoryOf(const std::string& name) {
  std::size_t slash = name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

std::string baseOf(const std::string& name) {
  std::size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

FileIdentity identityOf(const struct stat& info) {
  FileIdentity id;
  id.device = info.st_dev;
  id.inode = info.st_ino;
  id.size = info.st_size;
  id.modified = info.st_mtim;
  return id;
}

bool writeAllTo(int fd, const Bytes& bytes) { return writeEveryByte(fd, bytes.data(), bytes.size()); }

bool readAllFrom(int fd, Bytes& bytes, std::size_t maxBytes) {
  bytes.clear();
  unsigned char chunk[65536];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
      errno = EFBIG;
      return false;
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
}

bool failed(const std::string& name, const char* what, int err) {
  CPLError(CE_Failure, CPLE_FileIO, "%s not written: %s: %s", name.c_str(), what, std::strerror(err));
  return false;
}

bool refused(const std::string& name, const char* why) {
  CPLError(CE_Failure, CPLE_FileIO, "%s not written: %s", name.c_str(), why);
  return false;
}

// A device or FIFO takes the bytes as they are; a FIFO without a reader is
// refused rather than waited for.
bool writeThrough(int directory, const std::string& base, const std::string& name, const Bytes& bytes) {
  int fd = openat(directory, base.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return failed(name, "it cannot be opened for writing", errno);
  struct stat info;
  if (fstat(fd, &info) != 0 || !(S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode))) {
    close(fd);
    return refused(name, "it changed while it was opened");
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  bool ok = writeAllTo(fd, bytes);
  int err = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  return ok || failed(name, "writing failed", err);
}

// The temporaries of a file's saves: a leading dot, the file's name cut so
// that the whole fits any file system's name limit, the process, a sequence
// number and a random word.
std::string temporaryPrefix(const std::string& base) {
  // Appended piece by piece: g++ 12 at -O3 takes the concatenation of
  // temporaries for an overlapping copy (-Wrestrict).
  std::string prefix(1, '.');
  prefix.append(base, 0, 200);
  prefix.push_back('.');
  return prefix;
}

std::string temporaryName(const std::string& base) {
  static std::atomic<unsigned> sequence{0};
  static thread_local std::mt19937 random{std::random_device{}()};
  return temporaryPrefix(base) +
         CPLSPrintf("%ld.%u.%08x.tmp", static_cast<long>(getpid()), sequence++, static_cast<unsigned>(random()));
}

// An exclusive lock on the open file, waited for a bounded time.
bool lockFile(int fd) {
  for (int waited = 0;; waited += kLockStepMilliseconds) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return errno == ENOLCK || errno == EOPNOTSUPP;  // no locks here
    if (waited >= kLockWaitMilliseconds) return false;
    usleep(kLockStepMilliseconds * 1000);
  }
}

// A new file in the directory, unnamed where the file system has them;
// temporary receives its name when it has one.
int newFileIn(int directory, const std::string& base, std::string& temporary) {
  temporary.clear();
  int fd = createUnnamedIn(directory);
  if (fd >= 0) return fd;
  return createTemporaryIn(directory, [&] {
    temporary = temporaryName(base);
    return temporary.c_str();
  });
}

// Gives an unnamed file a temporary name in the directory.
bool nameFile(int fd, int directory, const std::string& base, std::string& temporary) {
  int named = linkUnnamedAsTemporary(fd, directory, [&] {
    temporary = temporaryName(base);
    return temporary.c_str();
  });
  if (named == 0) return true;
  temporary.clear();
  return false;
}

bool writeVirtual(const std::string& name, const Bytes& bytes, const Bytes* expected, FileIdentity& written) {
  if (expected != nullptr) {
    GByte* data = nullptr;
    vsi_l_offset size = 0;
    bool same = VSIIngestFile(nullptr, name.c_str(), &data, &size, -1) && size == expected->size() &&
                std::memcmp(data, expected->data(), expected->size()) == 0;
    VSIFree(data);
    if (!same) return refused(name, kChangedUnderneath);
  }
  VSILFILE* fp = VSIFOpenL(name.c_str(), "wb");
  if (fp == nullptr) return refused(name, "it cannot be created");
  bool ok = VSIFWriteL(bytes.data(), 1, bytes.size(), fp) == bytes.size();
  ok = VSIFCloseL(fp) == 0 && ok;
  if (!ok) {
    VSIUnlink(name.c_str());
    return refused(name, "writing failed");
  }
  VSIStatBufL info;
  written = FileIdentity{};
  // Only memory files are looked at again (a look at a compressed one would
  // leave a file of properties beside it).
  if (name.rfind("/vsimem/", 0) == 0 && VSIStatL(name.c_str(), &info) == 0) {
    written.size = static_cast<off_t>(info.st_size);
    written.modified.tv_sec = info.st_mtime;
  }
  return true;
}

}  // namespace

SheetPlace::SheetPlace(const std::string& name) : name_(name), base_(baseOf(name)), virtual_(isVirtualName(name)) {
  if (virtual_) return;
  std::string directory = directoryOf(name);
  directory_ = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_ < 0) directory_ = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

SheetPlace::~SheetPlace() {
  if (directory_ >= 0) close(directory_);
}

bool SheetPlace::identity(FileIdentity& out) const {
  if (virtual_) {
    VSIStatBufL info;
    if (VSIStatL(name_.c_str(), &info) != 0) return false;
    out = FileIdentity{};
    out.size = static_cast<off_t>(info.st_size);
    out.modified.tv_sec = info.st_mtime;
    return true;
  }
  struct stat info;
  if (directory_ < 0 || fstatat(directory_, base_.c_str(), &info, 0) != 0) return false;
  out = identityOf(info);
  return true;
}

bool SheetPlace::read(Bytes& bytes, FileIdentity& id, std::size_t maxBytes) const {
  if (virtual_) {
    if (!identity(id)) return false;
    GByte* data = nullptr;
    vsi_l_offset size = 0;
    if (!VSIIngestFile(nullptr, name_.c_str(), &data, &size, static_cast<GIntBig>(maxBytes))) return false;
    bytes.assign(data, data + size);
    VSIFree(data);
    return true;
  }
  if (directory_ < 0) return false;
  int fd = openat(directory_, base_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat info;
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && readAllFrom(fd, bytes, maxBytes);
  if (ok) id = identityOf(info);
  close(fd);
  return ok;
}

bool SheetPlace::writable(std::string& why) const {
  if (virtual_) {
    if (name_.rfind("/vsimem/", 0) == 0) return true;
    why = "GDAL's virtual file systems other than /vsimem/ cannot take a whole new file";
    return false;
  }
  struct stat info;
  if (directory_ < 0) {
    why = "its directory cannot be opened";
  } else if (fstatat(directory_, base_.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    why = std::string("it cannot be looked up: ") + std::strerror(errno);
  } else if (S_ISLNK(info.st_mode)) {
    why = "it is a symbolic link; open the file it points to";
  } else if (!S_ISREG(info.st_mode)) {
    why = "it is not a regular file";
  } else if (faccessat(directory_, base_.c_str(), W_OK, 0) != 0) {
    why = std::string("the file cannot be written: ") + std::strerror(errno);
  } else if (faccessat(directory_, ".", W_OK, 0) != 0) {
    why = std::string("its directory cannot be written: ") + std::strerror(errno);
  } else {
    return true;
  }
  return false;
}

bool SheetPlace::replace(const Bytes& bytes, const Bytes* expected, FileIdentity& written) const {
  if (virtual_) return writeVirtual(name_, bytes, expected, written);
  if (directory_ < 0) return refused(name_, "its directory cannot be opened");
  // The file that is there now, locked: a save of it by another process
  // waits for this one, then finds the file changed.
  int old = -1;
  struct stat info {};
  for (int attempt = 0; attempt < 20; ++attempt) {
    old = openat(directory_, base_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (old < 0) {
      if (errno == ENOENT && expected == nullptr) break;  // a new file
      if (errno == ENOENT) return refused(name_, "another save removed the file since it was read");
      if (errno == ELOOP) return refused(name_, "it is a symbolic link; name the file it points to");
      if (errno == ENXIO) return failed(name_, "it cannot be opened", errno);
      return failed(name_, "it cannot be opened", errno);
    }
    if (fstat(old, &info) != 0) {
      int err = errno;
      close(old);
      return failed(name_, "it cannot be looked up", err);
    }
    if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) {
      close(old);
      if (expected != nullptr) return refused(name_, "it is no longer a regular file");
      return writeThrough(directory_, base_, name_, bytes);
    }
    if (!S_ISREG(info.st_mode)) {
      close(old);
      return refused(name_, "it exists and is not a regular file");
    }
    if (!lockFile(old)) {
      close(old);
      return refused(name_, "another save of the file holds its lock; try again later");
    }
    struct stat now;
    if (fstatat(directory_, base_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == info.st_dev &&
        now.st_ino == info.st_ino) {
      break;  // the lock is on the file that has the name
    }
    close(old);  // renamed over meanwhile: lock the new one
    old = -1;
  }
  if (old < 0 && expected != nullptr) return refused(name_, "the file kept changing while it was locked");
  auto release = [&] {
    if (old >= 0) close(old);
  };
  if (expected != nullptr) {
    Bytes there;
    if (!readAllFrom(old, there, expected->size() + 1) || there.size() != expected->size() ||
        std::memcmp(there.data(), expected->data(), there.size()) != 0) {
      release();
      return refused(name_, kChangedUnderneath);
    }
  }
  if (old >= 0 && info.st_nlink > 1) {
    release();
    return refused(name_, CPLSPrintf("it has %lu names (hard links), and a saved file would leave the others with the "
                                     "old content; copy it to a file of its own first",
                                     static_cast<unsigned long>(info.st_nlink)));
  }
  std::string temporary;
  int fd = newFileIn(directory_, base_, temporary);
  if (fd < 0) {
    int err = errno;
    release();
    return failed(name_, "no new file can be made in its directory", err);
  }
  if (old >= 0) {
    // The new file is what the old one was; a process that may not set the
    // owner keeps its own (the mode still follows).
    if (fchown(fd, info.st_uid, info.st_gid) != 0) CPLDebug("SurveySheet", "%s: owner not kept", name_.c_str());
    if (fchmod(fd, info.st_mode & 07777) != 0) CPLDebug("SurveySheet", "%s: mode not kept", name_.c_str());
  }
  bool ok = writeAllTo(fd, bytes) && fsync(fd) == 0;
  int err = errno;
  struct stat made;
  if (ok && fstat(fd, &made) == 0) written = identityOf(made);
  if (ok && temporary.empty() && !nameFile(fd, directory_, base_, temporary)) {
    ok = false;
    err = errno;
  }
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && !renameTemporary(directory_, temporary.c_str(), base_.c_str())) {
    ok = false;
    err = errno;
    temporary.clear();  // removed
  }
  if (!ok) {
    if (!temporary.empty()) removeTemporary(directory_, temporary.c_str());
    release();
    return failed(name_, "writing failed", err);
  }
  // The new name on the disk too; a failure here takes nothing back.
  (void)syncDirectory(directory_);
  release();
  return true;
}

void SheetPlace::removeStaleTemporaries() const {
  if (virtual_ || directory_ < 0) return;
  int fd = openat(directory_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return;
  }
  std::string prefix = temporaryPrefix(base_);
  while (const dirent* entry = readdir(dir)) {
    std::string entryName = entry->d_name;
    if (entryName.rfind(prefix, 0) != 0 || entryName.size() < prefix.size() + 4 ||
        entryName.compare(entryName.size() - 4, 4, ".tmp") != 0) {
      continue;
    }
    // The process that made it: the digits after the prefix.
    const char* digits = entryName.c_str() + prefix.size();
    char* end = nullptr;
    long pid = std::strtol(digits, &end, 10);
    if (end == digits || *end != '.' || pid <= 0) continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // still there, or not ours to tell
    struct stat info;
    if (fstatat(directory_, entryName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
      unlinkat(directory_, entryName.c_str(), 0);
    }
  }
  closedir(dir);
}
