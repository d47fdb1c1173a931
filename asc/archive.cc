#include "asc/archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "asc/conversion.h"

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
};

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == ".") return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

struct PathParts {
  std::string dir, name;
};

PathParts splitPath(const std::string& path) {
  std::filesystem::path p(path);
  std::string dir = p.parent_path().string();
  return {dir.empty() ? std::string(".") : dir, p.filename().string()};
}

// Where the outputs of an input directory go: beside it, or under the
// output root at the directory's path as given, without a leading "/" or
// "..", so that nothing lands outside the root.
std::string outputDirFor(const ArchiveWalk& walk, const std::string& dir) {
  if (walk.outputRoot.empty()) return dir;
  std::filesystem::path inside;
  for (const auto& part : std::filesystem::path(dir).lexically_normal().relative_path()) {
    if (part == ".." || part == "." || part.empty()) continue;
    inside /= part;
  }
  return inside.empty() ? walk.outputRoot : (std::filesystem::path(walk.outputRoot) / inside).string();
}

std::string systemReason(const std::string& what, int error) { return what + ": " + std::strerror(error); }

bool wantedKind(const ArchiveWalk& walk, const std::string& name, FileKind& kind) {
  return kindOfFileName(name, kind) && isTextKind(kind) == walk.wantText;
}

BatchFile fileEntry(const ArchiveWalk& walk, const std::string& dir, const std::string& name,
                    const std::string& outputDir) {
  BatchFile file;
  file.input = joinPath(dir, name);
  file.inputDir = dir;
  file.inputName = name;
  file.outputDir = outputDir;
  if (!wantedKind(walk, name, file.kind)) {
    file.problem = walk.wantText ? "not a .PTA or .LNA file" : "not a .PTB or .LNB file";
    return file;
  }
  file.outputName = outputNameFor(name, convertedKind(file.kind));
  return file;
}

BatchFile problemEntry(const std::string& path, std::string problem) {
  BatchFile file;
  file.input = path;
  file.problem = std::move(problem);
  return file;
}

// A symbolic link is not followed into a directory, so that a link back up
// the tree cannot make the walk endless.
bool isDirectory(int dirFd, const char* name, unsigned char type) {
  if (type != DT_UNKNOWN) return type == DT_DIR;
  struct stat st;
  return fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Lists a directory into a frame: the files of the wanted kinds and, when
// recursive, the subdirectories (marked by a trailing slash), sorted.
bool openFrame(const ArchiveWalk& walk, const std::string& dir, const std::string& outputDir, ArchiveWalk::Frame& frame,
               std::string& reason) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    reason = systemReason("cannot read the directory", errno);
    return false;
  }
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    reason = systemReason("cannot read the directory", errno);
    close(fd);
    return false;
  }
  frame.dir = dir;
  frame.outputDir = outputDir;
  frame.entries.clear();
  frame.next = 0;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    FileKind kind;
    if (isDirectory(fd, e->d_name, e->d_type)) {
      if (walk.recursive) frame.entries.push_back(std::string(e->d_name) + "/");
    } else if (wantedKind(walk, e->d_name, kind)) {
      frame.entries.emplace_back(e->d_name);
    }
  }
  closedir(d);
  std::sort(frame.entries.begin(), frame.entries.end());
  return true;
}

}  // namespace

std::string outputNameFor(const std::string& inputName, FileKind outputKind) {
  std::size_t dot = inputName.find_last_of('.');
  std::string stem = dot == std::string::npos ? inputName : inputName.substr(0, dot);
  return stem + std::string(extensionOf(outputKind));
}

bool nextFiles(ArchiveWalk& walk, std::size_t max, std::vector<BatchFile>& files) {
  files.clear();
  while (files.size() < max) {
    if (!walk.stack.empty()) {
      ArchiveWalk::Frame& top = walk.stack.back();
      if (top.next == top.entries.size()) {
        walk.stack.pop_back();
        continue;
      }
      std::string entry = top.entries[top.next++];
      if (entry.back() != '/') {
        files.push_back(fileEntry(walk, top.dir, entry, top.outputDir));
        continue;
      }
      entry.pop_back();
      std::string dir = joinPath(top.dir, entry);
      std::string outputDir = joinPath(top.outputDir, entry);
      ArchiveWalk::Frame frame;
      std::string reason;
      if (openFrame(walk, dir, outputDir, frame, reason))
        walk.stack.push_back(std::move(frame));
      else
        files.push_back(problemEntry(dir, reason));
      continue;
    }
    if (walk.nextPath == walk.paths.size()) break;
    const std::string& path = walk.paths[walk.nextPath++];
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      files.push_back(problemEntry(path, systemReason("cannot open", errno)));
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      ArchiveWalk::Frame frame;
      std::string reason;
      std::string outputDir = outputDirFor(walk, path);
      if (openFrame(walk, path, outputDir, frame, reason))
        walk.stack.push_back(std::move(frame));
      else
        files.push_back(problemEntry(path, reason));
      continue;
    }
    PathParts parts = splitPath(path);
    files.push_back(fileEntry(walk, parts.dir, parts.name, outputDirFor(walk, parts.dir)));
  }
  return !files.empty();
}

namespace {

// Reads the file name in the directory whole.
bool readFileAt(int dirFd, const char* name, Bytes& bytes, std::string& reason) {
  // Far beyond any file the programs can take, small enough to hold.
  constexpr off_t kLargestInput = 256L << 20;
  Fd fd(openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.fd < 0) {
    reason = systemReason("cannot open", errno);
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
  bytes.resize(size + 1);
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
  bytes.resize(got);
  return true;
}

// The handle of dir, from the slot when it holds that directory already.
int directoryHandle(const std::string& dir, std::string& held, int& fd) {
  if (fd >= 0 && held == dir) return fd;
  if (fd >= 0) close(fd);
  fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) held = dir;
  return fd;
}

}  // namespace

OpenDirectories::~OpenDirectories() {
  if (inputFd >= 0) close(inputFd);
  if (outputFd >= 0) close(outputFd);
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

bool readBatchInput(OpenDirectories& dirs, const BatchFile& file, Bytes& bytes, std::string& reason) {
  int dirFd = directoryHandle(file.inputDir, dirs.inputDir, dirs.inputFd);
  if (dirFd < 0) {
    reason = systemReason("cannot open", errno);
    return false;
  }
  return readFileAt(dirFd, file.inputName.c_str(), bytes, reason);
}

namespace {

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

bool writeAll(int fd, ByteView bytes, std::string& reason) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      reason = systemReason("cannot write the output", errno);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string temporaryName(const std::string& name) {
  static std::atomic<unsigned> counter{0};
  return ".asc-" + name + "." + std::to_string(getpid()) + "." + std::to_string(counter++);
}

// Gives the temporary (named) file its final name: without force by a link,
// which refuses an existing name, with force by a rename over it.
PlaceResult nameTemporary(int dirFd, const std::string& temp, const std::string& name, bool force,
                          std::string& reason) {
  if (force) {
    if (renameat(dirFd, temp.c_str(), dirFd, name.c_str()) == 0) return PlaceResult::Written;
    reason = systemReason("cannot name the output", errno);
    unlinkat(dirFd, temp.c_str(), 0);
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

// Names an unnamed file: from its handle where the kernel lets this process
// (older kernels only with the right to search every directory), else
// through /proc, which needs no special rights. Sets errno as linkat does.
int linkUnnamed(int fd, int dirFd, const char* name) {
  static std::atomic<bool> handleRefused{false};
  bool tried = false;
  if (!handleRefused.load(std::memory_order_relaxed)) {
    if (linkat(fd, "", dirFd, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT) return -1;  // an existing name and the like: the answer
    tried = true;                    // refused, or the directory is gone
  }
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  int linked = linkat(AT_FDCWD, self.c_str(), dirFd, name, AT_SYMLINK_FOLLOW);
  if (linked == 0 && tried) handleRefused.store(true, std::memory_order_relaxed);
  return linked;
}

// Where unnamed files work: nothing of the output is visible until it is
// whole, and a killed run leaves nothing behind. -1: not available here.
int placeUnnamed(int dirFd, const std::string& name, ByteView bytes, bool force, std::string& reason,
                 PlaceResult& result) {
  Fd fd(openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (fd.fd < 0) return -1;
  if (!writeAll(fd.fd, bytes, reason)) {
    result = PlaceResult::Failed;
    return 0;
  }
  if (!force) {
    if (linkUnnamed(fd.fd, dirFd, name.c_str()) == 0) {
      result = PlaceResult::Written;
      return 0;
    }
    if (errno == EEXIST) {
      result = PlaceResult::Exists;
      return 0;
    }
    if (errno == ENOENT) return -1;  // no /proc
    reason = systemReason("cannot name the output", errno);
    result = PlaceResult::Failed;
    return 0;
  }
  std::string temp = temporaryName(name);
  if (linkUnnamed(fd.fd, dirFd, temp.c_str()) != 0) {
    if (errno == ENOENT) return -1;
    reason = systemReason("cannot write the output", errno);
    result = PlaceResult::Failed;
    return 0;
  }
  result = nameTemporary(dirFd, temp, name, true, reason);
  return 0;
}

// Puts the bytes in place in the directory. Without force, the link that
// names the output refuses an existing name, so no look beforehand is needed.
PlaceResult placeOutputAt(int dirFd, const std::string& name, ByteView bytes, bool force, std::string& reason) {
  PlaceResult result = PlaceResult::Failed;
  if (placeUnnamed(dirFd, name, bytes, force, reason, result) == 0) return result;

  // A named temporary where the file system has no unnamed files.
  std::string temp = temporaryName(name);
  Fd fd(openat(dirFd, temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666));
  if (fd.fd < 0) {
    reason = systemReason("cannot create the output", errno);
    return PlaceResult::Failed;
  }
  if (!writeAll(fd.fd, bytes, reason) || close(fd.fd) != 0) {
    if (reason.empty()) reason = systemReason("cannot write the output", errno);
    fd.fd = -1;
    unlinkat(dirFd, temp.c_str(), 0);
    return PlaceResult::Failed;
  }
  fd.fd = -1;
  return nameTemporary(dirFd, temp, name, force, reason);
}

// The output directory's handle, from the slot when it holds that directory
// already.
int outputHandle(OpenDirectories& dirs, const std::string& dir) {
  if (dirs.outputFd < 0 || dirs.outputDir != dir) dirs.outputMade = false;
  return directoryHandle(dir, dirs.outputDir, dirs.outputFd);
}

}  // namespace

bool outputExists(OpenDirectories& dirs, const BatchFile& file) {
  int dirFd = outputHandle(dirs, file.outputDir);
  // What a directory of this run's own holds is this run's, and the run has
  // no output twice. (Should another writer come in, the link that names the
  // output still refuses its name.)
  if (dirFd >= 0 && dirs.outputMade) return false;
  struct stat st;
  return dirFd >= 0 && fstatat(dirFd, file.outputName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

PlaceResult placeBatchOutput(OpenDirectories& dirs, const BatchFile& file, ByteView bytes, bool force,
                             std::string& reason) {
  int dirFd = outputHandle(dirs, file.outputDir);
  if (dirFd < 0 && errno == ENOENT) {
    bool made = false;
    if (!makeDirectories(file.outputDir, made, reason)) return PlaceResult::Failed;
    dirFd = outputHandle(dirs, file.outputDir);
    dirs.outputMade = made && dirFd >= 0;
  }
  if (dirFd < 0) {
    reason = systemReason("cannot open the output directory", errno);
    return PlaceResult::Failed;
  }
  return placeOutputAt(dirFd, file.outputName, bytes, force, reason);
}

bool placeNamedOutput(const std::string& path, const Bytes& bytes, std::string& reason) {
  PathParts parts = splitPath(path);
  struct stat st;
  if (stat(parts.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    reason = "no directory " + parts.dir;
    return false;
  }
  if (parts.name.empty() || parts.name == "." || parts.name == "..") {
    reason = "not a file name";
    return false;
  }
  Fd dirFd(open(parts.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.fd < 0) {
    reason = systemReason("cannot open the output directory", errno);
    return false;
  }
  return placeOutputAt(dirFd.fd, parts.name, bytes, true, reason) == PlaceResult::Written;
}
