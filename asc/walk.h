// Which files a run takes from its PATH arguments: the one walk of every
// command that takes files and directories.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "formats/datafiles.h"

// One file the walk found, and where its output goes.
struct BatchFile {
  std::string input;     // the path as the user would type it
  std::string inputDir;  // its directory ("." for none) and name
  std::string inputName;
  std::string outputDir;     // the directory of the output ("." for none)
  std::string outputInside;  // with an output root: outputDir below it ("" for the root itself)
  std::string outputName;
  FileKind kind = FileKind::PointText;
  bool knownKind = false;
  std::string problem;  // set when the file cannot be taken
};

// Walks the PATH arguments lazily, in order. A file argument is taken as it
// is; a directory gives the files of the wanted kinds in it, sorted by name,
// and when recursive those of its subdirectories too (a symbolic link is not
// followed into a directory, so that a link back up the tree cannot make the
// walk endless). What is wrong with a path comes back as a file with a
// problem: a path that cannot be opened, a directory that cannot be read or
// yields no file, a directory with a data file's extension left unwalked.
//
// With an output root the outputs mirror the input tree there: each output
// at its input's path as given, less a leading "/" and any "..".
class ArchiveWalk {
 public:
  struct Options {
    KindSet kinds = kAllKinds;
    bool recursive = false;
    std::string outputRoot;  // empty: outputs beside their inputs
    // A file argument of another kind gets a problem; false: it is taken
    // whatever its name, and reading it says what is wrong.
    bool checkFileArguments = true;
    // Where an output of kind k goes: the converted kind's extension.
    bool namesOutputs = true;
  };

  ArchiveWalk(std::vector<std::string> paths, Options options);

  // Up to max further files; false when the walk is over.
  bool next(std::size_t max, std::vector<BatchFile>& files);

 private:
  struct Entry {
    std::string name;
    enum Type : unsigned char { File, Directory, DirectoryNamedAsFile } type = File;
  };
  struct Frame {
    std::string dir;        // input directory path
    std::string outputDir;  // where its outputs go, and that below the root
    std::string outputInside;
    std::vector<Entry> entries;
    std::size_t next = 0;
  };

  bool wanted(const std::string& name, FileKind& kind) const;
  BatchFile fileEntry(const std::string& dir, const std::string& name, const std::string& outputDir,
                      const std::string& outputInside, bool fromArgument) const;
  bool openFrame(const std::string& dir, const std::string& outputDir, const std::string& outputInside, Frame& frame,
                 std::string& reason) const;
  void enter(const std::string& dir, const std::string& outputDir, const std::string& outputInside,
             std::vector<BatchFile>& files);
  void takeArgument(const std::string& path, std::vector<BatchFile>& files);
  std::string emptyDirectoryProblem() const;

  std::vector<std::string> paths_;
  Options options_;
  std::size_t nextPath_ = 0;
  std::vector<Frame> stack_;
  // The directory argument being walked, and whether it gave anything yet.
  std::string argument_;
  bool argumentYielded_ = true;
};

// The output name: the input's name with its extension replaced by the
// upper-case extension of the converted kind.
std::string outputNameFor(const std::string& inputName, FileKind outputKind);
