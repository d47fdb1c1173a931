/*
 * Turns path arguments into a list of files with their output places, handed out in batches. An
 * explicit stack of frames, one per open directory, holds the position between calls, so the walk
 * goes depth first without recursion and reads a directory only when it is reached. Each argument
 * is either one file entry or the bottom frame of the stack, and the next argument waits until
 * that stack is empty. Failures travel in the same list as entries with a problem and do not end
 * the walk.
 */
#include "asc/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "asc/conversion.h"

namespace {

// A "." is dropped, so a file of the current directory is shown by its bare name, and "maps/"
// gains no second slash.
std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == ".") return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string systemReason(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// The path of a directory below the output root: the directory as given,
// without a leading "/" or "..", so that nothing lands outside the root.
std::string insideRoot(const std::string& dir) {
  // Normalizing first lets "a/../b" become "b"; a ".." still leading is then skipped. So
  // "/data/maps/" gives "data/maps" and "../x" gives "x", while ".." gives an empty string, which
  // callers take as the root itself.
  std::filesystem::path inside;
  for (const auto& part : std::filesystem::path(dir).lexically_normal().relative_path()) {
    if (part == ".." || part == "." || part.empty()) continue;
    inside /= part;
  }
  return inside.string();
}

// Some file systems leave the type unknown, and only then is the entry looked up. A symbolic link
// counts as no directory either way, and so does an entry whose lookup fails.
bool isDirectory(int dirFd, const char* name, unsigned char type) {
  if (type != DT_UNKNOWN) return type == DT_DIR;
  struct stat st;
  return fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

BatchFile problemEntry(const std::string& path, std::string problem) {
  BatchFile file;
  file.input = path;
  file.problem = std::move(problem);
  return file;
}

}  // namespace

// Takes a bare name: only the last dot counts, so "A.B.PTB" keeps the stem "A.B", and in a whole
// path a dot in a directory name could be cut at.
std::string outputNameFor(const std::string& inputName, FileKind outputKind) {
  std::size_t dot = inputName.find_last_of('.');
  std::string stem = dot == std::string::npos ? inputName : inputName.substr(0, dot);
  return stem + std::string(extensionOf(outputKind));
}

ArchiveWalk::ArchiveWalk(std::vector<std::string> paths, Options options)
    : paths_(std::move(paths)), options_(std::move(options)) {}

// Go by the result, not by kind: the name is matched before the wanted set is tested.
bool ArchiveWalk::wanted(const std::string& name, FileKind& kind) const {
  return kindOfFileName(name, kind) && (options_.kinds & kindBit(kind)) != 0;
}

BatchFile ArchiveWalk::fileEntry(const std::string& dir, const std::string& name, const std::string& outputDir,
                                 const std::string& outputInside, bool fromArgument) const {
  BatchFile file;
  file.input = joinPath(dir, name);
  file.inputDir = dir;
  file.inputName = name;
  file.outputDir = outputDir;
  file.outputInside = outputInside;
  file.knownKind = wanted(name, file.kind);
  if (!file.knownKind) {
    if (!fromArgument || options_.checkFileArguments)
      file.problem = "not a " + extensionsText(options_.kinds) + " file";
    return file;
  }
  if (options_.namesOutputs) file.outputName = outputNameFor(name, convertedKind(file.kind));
  return file;
}

// Lists a directory into a frame: the files of the wanted kinds and, when
// recursive, the subdirectories, sorted by name.
bool ArchiveWalk::openFrame(const std::string& dir, const std::string& outputDir, const std::string& outputInside,
                            Frame& frame, std::string& reason) const {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    reason = systemReason("cannot read the directory", errno);
    return false;
  }
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    // The reason is built before close, which could change errno. The descriptor is still ours
    // here; once fdopendir succeeds, closedir releases it.
    reason = systemReason("cannot read the directory", errno);
    close(fd);
    return false;
  }
  frame.dir = dir;
  frame.outputDir = outputDir;
  frame.outputInside = outputInside;
  frame.entries.clear();
  frame.next = 0;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    FileKind kind;
    bool named = wanted(e->d_name, kind);
    // Tested before the name, so a directory called like a data file is not listed as a file.
    // Without recursion other directories are dropped silently.
    if (isDirectory(fd, e->d_name, e->d_type)) {
      if (options_.recursive)
        frame.entries.push_back({e->d_name, Entry::Directory});
      else if (named)
        frame.entries.push_back({e->d_name, Entry::DirectoryNamedAsFile});
    } else if (named) {
      frame.entries.push_back({e->d_name, Entry::File});
    }
  }
  closedir(d);
  // By name as a path sorts: a directory as its name and a slash.
  auto key = [](const Entry& e) { return e.type == Entry::Directory ? e.name + "/" : e.name; };
  // The slash matters: "A.PTB" comes before the directory "A", since "." sorts before "/", though
  // the bare name "A" would come first.
  std::sort(frame.entries.begin(), frame.entries.end(),
            [&](const Entry& a, const Entry& b) { return key(a) < key(b); });
  return true;
}

// Pushing can move the frames, so a reference into the stack must not be used after this call.
void ArchiveWalk::enter(const std::string& dir, const std::string& outputDir, const std::string& outputInside,
                        std::vector<BatchFile>& files) {
  Frame frame;
  std::string reason;
  if (openFrame(dir, outputDir, outputInside, frame, reason))
    stack_.push_back(std::move(frame));
  else
    files.push_back(problemEntry(dir, reason));
}

std::string ArchiveWalk::emptyDirectoryProblem() const {
  std::string kinds = "no " + extensionsText(options_.kinds) + " files here";
  return options_.recursive ? kinds + " or in its subdirectories" : kinds + "; -r walks its subdirectories";
}

void ArchiveWalk::takeArgument(const std::string& path, std::vector<BatchFile>& files) {
  struct stat st;
  // stat follows links, so a link to a directory given as an argument is walked, unlike one met
  // inside a directory.
  if (stat(path.c_str(), &st) != 0) {
    if (options_.checkFileArguments)
      files.push_back(problemEntry(path, systemReason("cannot open", errno)));
    else
      files.push_back(fileEntry(".", path, "", "", true));  // reading it tells
    return;
  }
  const std::string& root = options_.outputRoot;
  if (S_ISDIR(st.st_mode)) {
    std::string inside = root.empty() ? "" : insideRoot(path);
    // With root "out", "/data/maps" goes to "out/data/maps" and "." to "out" itself.
    std::string outputDir = root.empty() ? path : inside.empty() ? root : joinPath(root, inside);
    argument_ = path;
    // Reset before entering. If the directory cannot be read, no frame is pushed, so its problem
    // is not followed by one about finding no files.
    argumentYielded_ = false;
    enter(path, outputDir, inside, files);
    return;
  }
  std::filesystem::path p(path);
  // Built whole, not assigned "." afterwards: g++ 12 takes that assignment
  // for an overlapping copy (-Wrestrict) in Release builds.
  std::string parent = p.parent_path().string();
  const std::string dir = parent.empty() ? std::string(".") : std::move(parent);
  std::string inside = root.empty() ? "" : insideRoot(dir);
  std::string outputDir = root.empty() ? dir : inside.empty() ? root : joinPath(root, inside);
  files.push_back(fileEntry(dir, p.filename().string(), outputDir, inside, true));
  if (files.back().inputName.empty()) files.back().inputName = path;
}

// Each pass adds at most one entry, so max is never exceeded. It must be at least 1: with 0 the
// false returned would look like the end of the walk.
bool ArchiveWalk::next(std::size_t max, std::vector<BatchFile>& files) {
  files.clear();
  while (files.size() < max) {
    std::size_t before = files.size();
    if (!stack_.empty()) {
      Frame& top = stack_.back();
      if (top.next == top.entries.size()) {
        stack_.pop_back();
        // Judged only when the argument's bottom frame is done, so an empty subdirectory alone is
        // not reported.
        if (stack_.empty() && !argumentYielded_) {
          files.push_back(problemEntry(argument_, emptyDirectoryProblem()));
          argumentYielded_ = true;
        }
        continue;
      }
      // Copied, and the position advanced, before a subdirectory's frame can go on top; the walk
      // later resumes behind this entry.
      Entry entry = top.entries[top.next++];
      std::string path = joinPath(top.dir, entry.name);
      switch (entry.type) {
        case Entry::File:
          files.push_back(fileEntry(top.dir, entry.name, top.outputDir, top.outputInside, false));
          break;
        case Entry::DirectoryNamedAsFile:
          files.push_back(problemEntry(path, "a directory, not a file; -r walks it"));
          break;
        case Entry::Directory: {
          std::string outputDir = joinPath(top.outputDir, entry.name);
          std::string inside = options_.outputRoot.empty() ? "" : joinPath(top.outputInside, entry.name);
          enter(path, outputDir, inside, files);  // top is no longer valid
          break;
        }
      }
      // Entries with a problem count too: an unreadable subdirectory is enough to keep the message
      // about finding no files away.
      if (files.size() > before) argumentYielded_ = true;
      continue;
    }
    if (nextPath_ == paths_.size()) break;
    takeArgument(paths_[nextPath_++], files);
  }
  return !files.empty();
}
