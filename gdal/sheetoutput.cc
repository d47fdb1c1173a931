// Putting a formed file under its name. A local file is written to an
// exclusive temporary beside it, flushed to the disk and renamed, so that the
// name holds the old file or the whole new one and nothing else; a device or
// FIFO of that name is written through; anything else that is not a regular
// file is refused. GDAL's virtual file systems cannot rename: there the file
// is written in one pass, and no temporary is made.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "gdal/surveysheet.h"

namespace {

bool isVirtual(const std::string& name) { return name.rfind("/vsi", 0) == 0; }

std::string directoryOf(const std::string& name) {
  std::size_t slash = name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

std::string baseOf(const std::string& name) {
  std::size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool writeAllTo(int fd, const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool failed(const std::string& name, const char* what, int err) {
  CPLError(CE_Failure, CPLE_FileIO, "%s not written: %s: %s", name.c_str(), what, std::strerror(err));
  return false;
}

// A device or FIFO takes the bytes as they are; a FIFO without a reader is
// refused rather than waited for.
bool writeThrough(const std::string& name, const Bytes& bytes) {
  int fd = open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return failed(name, "it cannot be opened for writing", errno);
  struct stat info;
  if (fstat(fd, &info) != 0 || !(S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode))) {
    close(fd);
    CPLError(CE_Failure, CPLE_FileIO, "%s not written: it changed while it was opened", name.c_str());
    return false;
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

// A name beside the output that nobody else holds: a leading dot, the
// output's name cut so that the whole fits any file system's name limit, the
// process, a sequence number and a random word.
std::string temporaryName(const std::string& directory, const std::string& base) {
  static std::atomic<unsigned> sequence{0};
  static thread_local std::mt19937 random{std::random_device{}()};
  return directory + "/." + base.substr(0, 200) +
         CPLSPrintf(".%ld.%u.%08x.tmp", static_cast<long>(getpid()), sequence++, static_cast<unsigned>(random()));
}

bool syncDirectory(const std::string& directory) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

bool writeLocal(const std::string& name, const Bytes& bytes) {
  struct stat info;
  if (lstat(name.c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode)) {
      CPLError(CE_Failure, CPLE_FileIO, "%s not written: it is a symbolic link; name the file it points to",
               name.c_str());
      return false;
    }
    if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) return writeThrough(name, bytes);
    if (!S_ISREG(info.st_mode)) {
      CPLError(CE_Failure, CPLE_FileIO, "%s not written: it exists and is not a regular file", name.c_str());
      return false;
    }
  } else if (errno != ENOENT) {
    return failed(name, "it cannot be looked up", errno);
  }
  std::string directory = directoryOf(name);
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = temporaryName(directory, baseOf(name));
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return failed(name, CPLSPrintf("no temporary file can be made in %s", directory.c_str()), errno);
  bool ok = writeAllTo(fd, bytes) && fsync(fd) == 0;
  int err = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && rename(temporary.c_str(), name.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(temporary.c_str());
    return failed(name, "writing failed", err);
  }
  syncDirectory(directory);  // the new name on the disk too; a file system that cannot is no failure
  return true;
}

bool writeVirtual(const std::string& name, const Bytes& bytes) {
  VSILFILE* fp = VSIFOpenL(name.c_str(), "wb");
  if (fp == nullptr) {
    CPLError(CE_Failure, CPLE_OpenFailed, "%s not written: it cannot be created", name.c_str());
    return false;
  }
  bool ok = VSIFWriteL(bytes.data(), 1, bytes.size(), fp) == bytes.size();
  ok = VSIFCloseL(fp) == 0 && ok;
  if (!ok) {
    VSIUnlink(name.c_str());
    CPLError(CE_Failure, CPLE_FileIO, "%s not written: writing failed", name.c_str());
  }
  return ok;
}

}  // namespace

bool writeWholeFile(const std::string& name, const Bytes& bytes) {
  return isVirtual(name) ? writeVirtual(name, bytes) : writeLocal(name, bytes);
}
