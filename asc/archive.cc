#include "asc/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "asc/conversion.h"
#include "common/atomicfile.h"
#include "common/recordframing.h"
#include "common/textlines.h"
#include "formats/kinds.h"

namespace {

// A descriptor closed when it goes out of scope.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // Closes now and says whether the close went well (a file system may
  // report a lost write only here).
  bool closeNow() {
    int f = fd;
    fd = -1;
    return close(f) == 0;
  }
};

struct PathParts {
  std::string dir, name;
};

PathParts splitPath(const std::string& path) {
  std::filesystem::path p(path);
  std::string dir = p.parent_path().string();
  return {dir.empty() ? std::string(".") : dir, p.filename().string()};
}

std::string systemReason(const std::string& what, int error) { return what + ": " + std::strerror(error); }

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == ".") return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Reads the file name in the directory whole. Only a regular file is read:
// the open does not wait on a FIFO, and with noFollow not a symbolic link.
// The file into bytes from their start: it is bytes[0, length). A larger
// bytes keeps its size, so that a buffer kept from file to file is not
// cleared again for each (every byte looked at is read first).
bool readFileInto(int dirFd, const char* name, Bytes& bytes, std::size_t& length, std::string& reason, bool noFollow) {
  // Far beyond any file the programs can take, small enough to hold.
  constexpr off_t kLargestInput = 256L << 20;
  Fd fd(openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (noFollow ? O_NOFOLLOW : 0)));
  if (fd.fd < 0) {
    reason = errno == ELOOP && noFollow ? "not a regular file" : systemReason("cannot open", errno);
    return false;
  }
  struct stat st;
  if (fstat(fd.fd, &st) != 0) {
    reason = systemReason("cannot read", errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    reason = "not a regular file";
    return false;
  }
  if (st.st_size > kLargestInput) {
    reason = "larger than 256 MiB: not a survey data file";
    return false;
  }
  // One byte more than the size, so that the end shows without a regrowth.
  std::size_t size = static_cast<std::size_t>(st.st_size);
  if (bytes.size() < size + 1) bytes.resize(size + 1);
  std::size_t got = 0;
  while (true) {
    if (got == bytes.size()) bytes.resize(got + 4096);  // the file grew
    ssize_t n = read(fd.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      reason = systemReason("cannot read", errno);
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (static_cast<off_t>(got) > kLargestInput) {
      reason = "larger than 256 MiB: not a survey data file";
      return false;
    }
    // The size the file was opened with, and the byte beyond it not given:
    // the end, without asking once more.
    if (got == size && got < bytes.size()) break;
  }
  length = got;
  return true;
}

bool readFileAt(int dirFd, const char* name, Bytes& bytes, std::string& reason, bool noFollow = false) {
  std::size_t length = 0;
  if (!readFileInto(dirFd, name, bytes, length, reason, noFollow)) return false;
  bytes.resize(length);
  return true;
}

bool writeAll(int fd, ByteView bytes, std::string& reason) {
  if (writeEveryByte(fd, bytes.data(), bytes.size())) return true;
  reason = systemReason("cannot write the output", errno);
  return false;
}

bool flushToDisk(int fd, std::string& reason) {
  if (fsync(fd) == 0) return true;
  reason = systemReason("cannot write the output", errno);
  return false;
}

bool flushOutput(int fd, OutputFlush flush, std::string& reason) {
  switch (flush) {
    case OutputFlush::Later:
      return true;
    case OutputFlush::Begin:
      // Only a start: a failure here is the final sync's to report.
      (void)sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
      return true;
    case OutputFlush::Now:
      return flushToDisk(fd, reason);
  }
  return true;
}

// A name for a temporary that no other writer has: this process's number
// and a count, short enough for any output name's directory. It begins with
// a dot, which no output name does.
std::string temporaryName() {
  static std::atomic<unsigned> counter{0};
  return ".asc-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
}

int createTemporary(int dirFd, std::string& temp) {
  return createTemporaryIn(dirFd, [&temp] {
    temp = temporaryName();
    return temp.c_str();
  });
}

// Whether a rename may put a file over name: nothing there, or a regular file.
bool mayReplace(int dirFd, const std::string& name, std::string& reason) {
  struct stat st;
  if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISREG(st.st_mode)) return true;
  reason = "the output exists and is not a regular file: not replaced";
  return false;
}

// Gives the named temporary the final name: a link, which refuses an
// existing name, or with replace a rename over a regular file.
PlaceResult nameTemporary(int dirFd, const std::string& temp, const std::string& name, bool replace,
                          std::string& reason) {
  if (replace) {
    if (!mayReplace(dirFd, name, reason)) {
      removeTemporary(dirFd, temp.c_str());
      return PlaceResult::Failed;
    }
    if (renameTemporary(dirFd, temp.c_str(), name.c_str())) return PlaceResult::Written;
    reason = systemReason("cannot name the output", errno);
    return PlaceResult::Failed;
  }
  int linked = linkat(dirFd, temp.c_str(), dirFd, name.c_str(), 0);
  int error = errno;
  unlinkat(dirFd, temp.c_str(), 0);
  if (linked == 0) return PlaceResult::Written;
  if (error == EEXIST) return PlaceResult::Exists;
  reason = systemReason("cannot name the output", error);
  return PlaceResult::Failed;
}

// Gives a written unnamed file its name. -1: it cannot be named here (no
// /proc); else 0 with the result.
int nameUnnamed(int fd, int dirFd, const std::string& name, bool replace, std::string& reason, PlaceResult& result) {
  if (!replace) {
    if (linkUnnamed(fd, dirFd, name.c_str()) == 0) {
      result = PlaceResult::Written;
      return 0;
    }
    if (errno == EEXIST) {
      result = PlaceResult::Exists;
      return 0;
    }
    if (errno == ENOENT) return -1;
    reason = systemReason("cannot name the output", errno);
    result = PlaceResult::Failed;
    return 0;
  }
  std::string temp;
  if (linkUnnamedAsTemporary(fd, dirFd, [&temp] {
        temp = temporaryName();
        return temp.c_str();
      }) == 0) {
    result = nameTemporary(dirFd, temp, name, true, reason);
    return 0;
  }
  if (errno == ENOENT) return -1;
  reason = systemReason("cannot write the output", errno);
  result = PlaceResult::Failed;
  return 0;
}

// Where unnamed files work: nothing of the output is visible until it is
// whole, and a killed run leaves nothing behind. -1: not available here.
int placeUnnamed(int dirFd, const std::string& name, ByteView bytes, bool replace, OutputFlush flush,
                 std::string& reason, PlaceResult& result) {
  Fd fd(createUnnamedIn(dirFd));
  if (fd.fd < 0) return -1;
  if (!writeAll(fd.fd, bytes, reason) || !flushOutput(fd.fd, flush, reason)) {
    result = PlaceResult::Failed;
    return 0;
  }
  return nameUnnamed(fd.fd, dirFd, name, replace, reason, result);
}

// mkdir -p: every missing directory of the path. made: the last was missing.
bool makeDirectories(const std::string& dir, bool& made, std::string& reason) {
  made = false;
  std::size_t at = 0;
  while (at != std::string::npos) {
    at = dir.find('/', at + 1);
    std::string part = dir.substr(0, at);
    if (part.empty()) continue;
    bool now = mkdir(part.c_str(), 0777) == 0;
    if (!now && errno != EEXIST) {
      reason = systemReason("cannot create the directory " + part, errno);
      return false;
    }
    made = now;
  }
  return true;
}

// The handle of a directory named by path (the user's own path, links and
// all); with create, made with its parents when missing.
int openDirectory(const std::string& dir, bool create, bool& made, std::string& reason) {
  made = false;
  int fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && create) {
    if (!makeDirectories(dir, made, reason)) return -1;
    fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0 && reason.empty()) reason = systemReason("cannot open the output directory " + dir, errno);
  return fd;
}

// The handle of the directory inside below the root, opened one name at a
// time from the root's handle without following a link, so that no link
// inside the root leads out of it; with create, missing ones are made.
int openBeneath(const std::string& root, const std::string& inside, bool create, bool& made, std::string& reason) {
  int fd = openDirectory(root, create, made, reason);
  std::string path = root;
  for (const auto& part : std::filesystem::path(inside)) {
    if (fd < 0) return -1;
    std::string name = part.string();
    path = joinPath(path, name);
    int next = openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    made = false;
    if (next < 0 && errno == ENOENT && create) {
      made = mkdirat(fd, name.c_str(), 0777) == 0;
      if (!made && errno != EEXIST) {
        reason = systemReason("cannot create the directory " + path, errno);
        close(fd);
        return -1;
      }
      next = openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    int error = errno;
    struct stat st;
    bool link = next < 0 && fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    close(fd);
    fd = next;
    if (fd < 0) {
      reason = link ? path + " is a symbolic link: not followed below the output directory"
                    : systemReason("cannot open the output directory " + path, error);
      errno = error;
    }
  }
  return fd;
}

// The output directory's handle, from the slot when it holds that directory
// already. With create, missing directories are made; the slot remembers
// whether this run made the output directory itself, and keeps a readable
// handle on each file system written to.
int outputHandle(OpenDirectories& dirs, const BatchFile& file, bool create, std::string& reason) {
  if (dirs.outputFd >= 0 && dirs.outputDir == file.outputDir) return dirs.outputFd;
  if (dirs.outputFd >= 0) close(dirs.outputFd);
  dirs.outputFd = -1;
  bool made = false;
  std::string why;
  int fd = dirs.outputRoot.empty() ? openDirectory(file.outputDir, create, made, why)
                                   : openBeneath(dirs.outputRoot, file.outputInside, create, made, why);
  if (fd < 0) {
    reason = why;
    return -1;
  }
  dirs.outputFd = fd;
  dirs.outputDir = file.outputDir;
  dirs.outputMade = made;
  struct stat st;
  if (create && fstat(fd, &st) == 0) {
    bool known = false;
    for (const auto& [dev, handle] : dirs.fileSystems) known = known || dev == st.st_dev;
    int readable = known ? -1 : openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable >= 0) dirs.fileSystems.emplace_back(st.st_dev, readable);
  }
  return fd;
}

}  // namespace

// A named temporary where the file system has no unnamed files.
PlaceResult placeThroughTemporary(int dirFd, const std::string& name, ByteView bytes, bool replace, OutputFlush flush,
                                  std::string& reason) {
  std::string temp;
  Fd fd(createTemporary(dirFd, temp));
  if (fd.fd < 0) {
    reason = systemReason("cannot create the output", errno);
    return PlaceResult::Failed;
  }
  bool written = writeAll(fd.fd, bytes, reason) && flushOutput(fd.fd, flush, reason);
  if (!fd.closeNow() && written) {
    reason = systemReason("cannot write the output", errno);
    written = false;
  }
  if (!written) {
    removeTemporary(dirFd, temp.c_str());
    return PlaceResult::Failed;
  }
  return nameTemporary(dirFd, temp, name, replace, reason);
}

namespace {

// Puts the bytes in place in the directory. Without replace, the link that
// names the output refuses an existing name, so no look beforehand is needed.
PlaceResult placeOutputAt(int dirFd, const std::string& name, ByteView bytes, bool replace, OutputFlush flush,
                          std::string& reason) {
  PlaceResult result = PlaceResult::Failed;
  if (placeUnnamed(dirFd, name, bytes, replace, flush, reason, result) == 0) return result;
  return placeThroughTemporary(dirFd, name, bytes, replace, flush, reason);
}

}  // namespace

OpenDirectories::~OpenDirectories() {
  if (inputFd >= 0) close(inputFd);
  if (outputFd >= 0) close(outputFd);
  for (const auto& [dev, fd] : fileSystems) close(fd);
}

bool readInputFile(const std::string& path, Bytes& bytes, std::string& reason) {
  PathParts parts = splitPath(path);
  Fd dirFd(open(parts.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.fd < 0) {
    reason = systemReason("cannot open", errno);
    return false;
  }
  return readFileAt(dirFd.fd, parts.name.c_str(), bytes, reason);
}

bool readBatchInput(OpenDirectories& dirs, const BatchFile& file, Bytes& buffer, ByteView& bytes, std::string& reason) {
  if (dirs.inputFd < 0 || dirs.inputDir != file.inputDir) {
    if (dirs.inputFd >= 0) close(dirs.inputFd);
    dirs.inputFd = open(file.inputDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirs.inputFd < 0) {
      reason = systemReason("cannot open", errno);
      return false;
    }
    dirs.inputDir = file.inputDir;
  }
  std::size_t length = 0;
  if (!readFileInto(dirs.inputFd, file.inputName.c_str(), buffer, length, reason, false)) return false;
  bytes = ByteView(buffer.data(), length);
  return true;
}

bool framedWhole(FileKind kind, ByteView bytes) {
  if (isTextKind(kind)) return !bytes.empty() && bytes.back() == kDataEnd;
  return scanRecordFraming(bytes.data(), bytes.size()).end == FramingEnd::EndMark;
}

OutputState outputState(OpenDirectories& dirs, const BatchFile& file, std::string& reason) {
  std::string why;
  int dirFd = outputHandle(dirs, file, false, why);
  // What a directory of this run's own holds is this run's, and the run has
  // no output twice. (Should another writer come in, the link that names the
  // output still refuses its name.) A directory that cannot be opened is
  // reported when the output is put in place.
  if (dirFd < 0 || dirs.outputMade) return OutputState::Missing;
  struct stat st;
  if (fstatat(dirFd, file.outputName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return OutputState::Missing;
  if (!S_ISREG(st.st_mode)) return OutputState::NotAFile;
  Bytes bytes;
  if (!readFileAt(dirFd, file.outputName.c_str(), bytes, reason, true)) {
    reason = "the output is there but " + reason;
    return OutputState::Unreadable;
  }
  return framedWhole(convertedKind(file.kind), bytes) ? OutputState::Whole : OutputState::Cut;
}

PlaceResult placeBatchOutput(OpenDirectories& dirs, const BatchFile& file, ByteView bytes, bool replace,
                             std::string& reason) {
  int dirFd = outputHandle(dirs, file, true, reason);
  if (dirFd < 0) return PlaceResult::Failed;
  // Not flushed file by file: the run syncs its file systems once at the
  // end (syncBatchOutputs), which measured several times faster. With
  // several workers each output's writing is begun at once, which cut the
  // wall time of eight by a quarter; with one it only moved the kernel's
  // work into the run (a third more processor time).
  OutputFlush flush = dirs.beginWriteback ? OutputFlush::Begin : OutputFlush::Later;
  return placeOutputAt(dirFd, file.outputName, bytes, replace, flush, reason);
}

bool syncBatchOutputs(const OpenDirectories& dirs, std::vector<dev_t>& synced, std::string& reason) {
  bool ok = true;
  for (const auto& [dev, fd] : dirs.fileSystems) {
    // One sync writes all of a file system, whichever thread wrote to it.
    if (std::find(synced.begin(), synced.end(), dev) != synced.end()) continue;
    synced.push_back(dev);
    if (syncfs(fd) != 0 && ok) {
      reason = systemReason("cannot write the outputs to the disk", errno);
      ok = false;
    }
  }
  return ok;
}

NamedOutput::~NamedOutput() { discard(); }

void NamedOutput::discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temporary_.empty() && dirFd_ >= 0) removeTemporary(dirFd_, temporary_.c_str());
  temporary_.clear();
  if (dirFd_ >= 0) close(dirFd_);
  dirFd_ = -1;
}

bool NamedOutput::open(const std::string& path, std::string& reason) {
  PathParts parts = splitPath(path);
  if (parts.name.empty() || parts.name == "." || parts.name == "..") {
    reason = "not a file name";
    return false;
  }
  // Every input is named as a data file: a page or a report of that name
  // could only take an input's place.
  FileKind kind;
  if (kindOfFileName(parts.name, kind)) {
    reason = "the name of a data file; a page, picture or report is never written over one";
    return false;
  }
  name_ = parts.name;
  // Readable, so that the new name can be synced; else a handle alone.
  dirFd_ = ::open(parts.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd_ < 0 && errno == EACCES) dirFd_ = ::open(parts.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirFd_ < 0) {
    reason = errno == ENOENT || errno == ENOTDIR ? "no directory " + parts.dir
                                                 : systemReason("cannot open the directory " + parts.dir, errno);
    return false;
  }
  struct stat st;
  bool there = fstatat(dirFd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (there && S_ISDIR(st.st_mode)) {
    reason = "a directory";
    return false;
  }
  if (there && !S_ISREG(st.st_mode)) {
    // A link of another user in a shared directory is a trap, not a choice.
    if (S_ISLNK(st.st_mode) && st.st_uid != geteuid() && st.st_uid != 0) {
      reason = "a symbolic link of another user: not followed";
      return false;
    }
    through_ = true;
    // Without waiting: a FIFO that nobody reads is refused now (ENXIO), not
    // waited for before the work.
    fd_ = openat(dirFd_, name_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
      int error = errno;
      struct stat target;
      bool fifo = fstatat(dirFd_, name_.c_str(), &target, 0) == 0 && S_ISFIFO(target.st_mode);
      // Opened without O_CREAT: a link to nothing makes no new file.
      reason = S_ISLNK(st.st_mode) && error == ENOENT ? "a symbolic link to no file: not followed"
               : error == ENXIO && fifo               ? "a FIFO that nobody reads: not waited for"
                                                      : systemReason("cannot open", error);
      return false;
    }
    int flags = fcntl(fd_, F_GETFL);
    if (flags < 0 || fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      reason = systemReason("cannot open", errno);
      return false;
    }
    truncate_ = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    return true;
  }
  fd_ = createUnnamedIn(dirFd_);
  unnamed_ = fd_ >= 0;
  if (!unnamed_) fd_ = createTemporary(dirFd_, temporary_);
  if (fd_ < 0) {
    reason = systemReason("cannot create the output", errno);
    return false;
  }
  return true;
}

bool NamedOutput::commit(ByteView bytes, std::string& reason) {
  if (fd_ < 0) {
    reason = "not open";
    return false;
  }
  if (through_) {
    bool ok = true;
    if (truncate_ && ftruncate(fd_, 0) != 0) {
      reason = systemReason("cannot write the output", errno);
      ok = false;
    }
    ok = ok && writeAll(fd_, bytes, reason) && (!truncate_ || flushToDisk(fd_, reason));
    int f = fd_;
    fd_ = -1;
    if (close(f) != 0 && ok) {
      reason = systemReason("cannot write the output", errno);
      ok = false;
    }
    discard();
    return ok;
  }
  bool ok = writeAll(fd_, bytes, reason) && flushToDisk(fd_, reason);
  PlaceResult result = PlaceResult::Failed;
  if (ok && unnamed_) {
    if (nameUnnamed(fd_, dirFd_, name_, true, reason, result) != 0) {
      reason = "cannot name the output: no /proc";
      result = PlaceResult::Failed;
    }
  } else if (ok) {
    int f = fd_;
    fd_ = -1;
    if (close(f) != 0) {
      reason = systemReason("cannot write the output", errno);
    } else {
      result = nameTemporary(dirFd_, temporary_, name_, true, reason);
      temporary_.clear();  // named, or removed
    }
  }
  // The new name on the disk too.
  if (result == PlaceResult::Written && !syncDirectory(dirFd_)) {
    reason = systemReason("cannot write the output", errno);
    result = PlaceResult::Failed;
  }
  discard();
  return result == PlaceResult::Written;
}
