// The archive side of a batch: which files a run takes from its PATH
// arguments, reading an input whole, and putting an output in place.
//
// Files are opened by directory handle and name, never through a change of
// the current directory. An output is written into an unnamed file in its
// directory and only then given its name, so an interrupted run leaves whole
// files only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "formats/datafiles.h"

// One input of a batch and where its output goes.
struct BatchFile {
  std::string input;     // the path as the user would type it
  std::string inputDir;  // its directory ("." for none) and name
  std::string inputName;
  std::string outputDir;  // the directory of the output ("." for none)
  std::string outputName;
  FileKind kind = FileKind::PointText;
  std::string problem;  // set when the file cannot be taken (wrong kind)
};

// Walks the PATH arguments lazily, in order: a file argument is taken as it
// is, a directory gives the files of the wanted kinds in it, sorted by name,
// and with recursive set those of its subdirectories too. With an output root
// the outputs mirror the input tree there: each output at its input's path as
// given, less a leading "/" and any "..".
struct ArchiveWalk {
  struct Frame {
    std::string dir;        // input directory path
    std::string outputDir;  // where its outputs go
    std::vector<std::string> entries;
    std::size_t next = 0;
  };
  std::vector<std::string> paths;
  bool recursive = false;
  bool wantText = true;    // import: .PTA and .LNA; export: .PTB and .LNB
  std::string outputRoot;  // empty: beside each input
  std::size_t nextPath = 0;
  std::vector<Frame> stack;
};

// The output name: the input's name with its extension replaced by the
// upper-case extension of the converted kind.
std::string outputNameFor(const std::string& inputName, FileKind outputKind);

// Up to max further files; false when the walk is over. Problems with a path
// (missing, unreadable directory) come back as files with a problem set.
bool nextFiles(ArchiveWalk& walk, std::size_t max, std::vector<BatchFile>& files);

// The whole of a file; false with a reason.
bool readInputFile(const std::string& path, Bytes& bytes, std::string& reason);

// The directories one worker of a batch has open. The walk gives the files of
// a directory one after another, so a handle serves a whole run of them
// instead of a path lookup for every file. Each worker has its own.
struct OpenDirectories {
  std::string inputDir;
  int inputFd = -1;
  std::string outputDir;
  int outputFd = -1;
  bool outputMade = false;  // the output directory is this run's own
  OpenDirectories() = default;
  ~OpenDirectories();
  OpenDirectories(const OpenDirectories&) = delete;
  OpenDirectories& operator=(const OpenDirectories&) = delete;
};

// The input file of a batch, read whole into bytes (kept from file to file,
// so that its memory is reused).
bool readBatchInput(OpenDirectories& dirs, const BatchFile& file, Bytes& bytes, std::string& reason);

// Whether the output is there already (a link counts, even a broken one).
// In an output directory this run made, no look is needed: false.
bool outputExists(OpenDirectories& dirs, const BatchFile& file);

enum class PlaceResult { Written, Exists, Failed };
// Creates the output directory (and its parents) when needed and puts the
// bytes in place under the name; an existing file is replaced only with
// force.
PlaceResult placeBatchOutput(OpenDirectories& dirs, const BatchFile& file, ByteView bytes, bool force,
                             std::string& reason);

// One output named on the command line (asc plot -o, asc report -o): put in
// place as placeBatchOutput puts it, an older file replaced, but only into a
// directory that exists.
bool placeNamedOutput(const std::string& path, const Bytes& bytes, std::string& reason);
