// What the index and the report say of one file: its kind and sheet values,
// its counts and Z range, its verdict and problems, and its footprint in
// longitude and latitude. Taken from the file as loaded and the problems asc
// check finds, so every command tells the same of a file.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "asc/inputfile.h"
#include "asc/walk.h"

enum class Verdict { Clean, Damaged, Unreadable };

// Longitudes east positive, latitudes north positive, in degrees.
struct Footprint {
  double west = 0, south = 0, east = 0, north = 0;
};

struct FileSummary {
  std::string path;
  bool known = false;  // the name gives a kind
  FileKind kind = FileKind::PointText;
  Verdict verdict = Verdict::Unreadable;
  // As asc check reports them, each with its line or record in front.
  std::vector<std::string> problems;
  // Its warnings the same way; they leave the verdict alone.
  std::vector<std::string> warnings;
  int scale = 0;      // 0: none (boundary files, or not read)
  std::string units;  // empty: none
  int points = -1;    // -1: not read; boundary files: the points of their lines
  int lines = -1;     // -1: not a boundary file, or not read
  bool hasZ = false;  // a finite Z among the points
  double zmin = 0, zmax = 0;
  // A sheet's four limits; a boundary file's lines' bounding box. None when
  // the corners cannot be read or the lines hold no point.
  bool hasFootprint = false;
  Footprint footprint;
};

FileSummary summarize(const InputFile& file);

// "clean", "damaged", "unreadable"
const char* verdictName(Verdict verdict);

// The files of PATH arguments, in order, as the inspection walk gives them:
// a file argument as it is, a directory's data files of every kind sorted by
// path (with recursive those of its subdirectories too), and a path the walk
// could not take with its problem.
std::vector<BatchFile> walkedFiles(const std::vector<std::string>& paths, bool recursive);
// The files the walk could take; each path it could not take (a directory
// without data files) is said on standard error as "asc COMMAND: PATH:
// problem", and sets problems.
std::vector<BatchFile> takenFiles(const std::vector<std::string>& paths, bool recursive, const char* command,
                                  bool& problems);

// SIGINT and SIGTERM, while one lives: the first sets the flag (the work
// takes no further file and writes nothing), a second ends the run at once.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  const std::atomic<bool>& flag() const;
  bool stopped() const { return flag().load(); }
  int status() const;  // 128 + the signal
};

// The end of a run a stop came to before it wrote: "asc COMMAND:
// interrupted; OUTPUT not written" on standard error, and the stop's status.
int stoppedBeforeWriting(const StopSignals& signals, const char* command, const std::string& output);
// The end of a run that wrote WRITTEN whole: 1 when standard output cannot
// be flushed; a stop that came while it wrote said ("asc COMMAND:
// interrupted while writing; WRITTEN written whole") and its status; else
// status.
int endOfWrittenRun(const StopSignals& signals, const char* command, const std::string& written, int status);

// Loads the files, jobs at once (0: one per processor), and hands each to
// use with its index, on the thread that loaded it; a progress bar on a
// terminal unless quiet. Once stop is set no further file is started; false
// then.
bool loadEach(const std::vector<BatchFile>& files, int jobs, bool quiet, const std::atomic<bool>& stop,
              const std::function<void(std::size_t, const InputFile&)>& use);
