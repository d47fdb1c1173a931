// The files of a run: reading an input whole, and putting an output in place.
//
// Files are opened by directory handle and name, never through a change of
// the current directory. An output is written into an unnamed (or an
// exclusively created) file in its directory and only then given its name,
// so an interrupted run leaves whole files only. Below an output root every
// directory is opened from the root's handle, one name at a time, without
// following a symbolic link: nothing is written outside the root, whatever
// stands in it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "asc/walk.h"
#include "formats/datafiles.h"

// The whole of a file; false with a reason.
bool readInputFile(const std::string& path, Bytes& bytes, std::string& reason);

// The directories one worker of a batch has open. The walk gives the files of
// a directory one after another, so a handle serves a whole run of them
// instead of a path lookup for every file. Each worker has its own.
// When an output goes to the disk: at the run's end (its file systems synced
// once), begun now and finished at the run's end, or now, before its name.
enum class OutputFlush : std::uint8_t { Later, Begin, Now };

struct OpenDirectories {
  std::string outputRoot;  // set before the first file: -o, or empty
  std::string inputDir;
  int inputFd = -1;
  std::string outputDir;
  int outputFd = -1;
  bool outputMade = false;  // the output directory is this run's own
  // Each output's writing to the disk begun as soon as it is written (when
  // several workers run, so that the disk works while they convert).
  bool beginWriteback = false;
  // A readable handle on each file system outputs went to, to sync it.
  std::vector<std::pair<dev_t, int>> fileSystems;
  OpenDirectories() = default;
  ~OpenDirectories();
  OpenDirectories(const OpenDirectories&) = delete;
  OpenDirectories& operator=(const OpenDirectories&) = delete;
};

// The input file of a batch, read whole into buffer (kept from file to file,
// so that its memory is reused and not cleared again); bytes are the file's.
bool readBatchInput(OpenDirectories& dirs, const BatchFile& file, Bytes& buffer, ByteView& bytes, std::string& reason);

// What stands under an output's name before the batch writes it.
enum class OutputState {
  Missing,
  Whole,       // a file of the output's kind whose framing reads to the end
  Cut,         // a regular file that is not whole (cut short, empty)
  NotAFile,    // something else: never replaced
  Unreadable,  // cannot be looked at: reason says why
};
// In an output directory this run made, no look is needed: Missing.
OutputState outputState(OpenDirectories& dirs, const BatchFile& file, std::string& reason);

// Whether bytes of the kind are framed whole: a record file's blocks read
// to the end mark and nothing after it, a text file ends in its closing byte.
bool framedWhole(FileKind kind, ByteView bytes);

enum class PlaceResult { Written, Exists, Failed };
// Creates the output directory (and its parents) when needed and puts the
// bytes in place under the name; an existing regular file is replaced only
// with replace, anything else never.
PlaceResult placeBatchOutput(OpenDirectories& dirs, const BatchFile& file, ByteView bytes, bool replace,
                             std::string& reason);

// Where a file system has no unnamed files: the bytes written into an
// exclusively created temporary in the directory, closed and then named;
// with flush, on the disk before the name.
PlaceResult placeThroughTemporary(int dirFd, const std::string& name, ByteView bytes, bool replace, OutputFlush flush,
                                  std::string& reason);

// Makes sure that what the batch wrote is on the disk before it reports
// success: the file systems of the output directories, synced once. Those
// in synced (the other workers') are skipped, and those synced here added.
bool syncBatchOutputs(const OpenDirectories& dirs, std::vector<dev_t>& synced, std::string& reason);

// One output named on the command line (asc plot -o, asc report -o, the
// --report of a batch), opened before any work so that an unwritable one
// is found at once, and written whole at the end. A regular file (or a name
// not there yet) is replaced through an unnamed or exclusive temporary in
// its directory, flushed to the disk before it takes the name. Anything
// else is written through and never replaced: a device or a FIFO (one that
// nobody reads is refused at once, not waited for), and a symbolic link made
// by this user or the system (one of another user is refused, as the kernel
// refuses such links in shared directories).
class NamedOutput {
 public:
  NamedOutput() = default;
  ~NamedOutput();
  NamedOutput(const NamedOutput&) = delete;
  NamedOutput& operator=(const NamedOutput&) = delete;

  bool open(const std::string& path, std::string& reason);
  // Writes the bytes and gives the output its name; once only.
  bool commit(ByteView bytes, std::string& reason);

 private:
  void discard();

  std::string name_;
  int dirFd_ = -1;
  int fd_ = -1;
  bool through_ = false;   // written through the name itself
  bool truncate_ = false;  // a regular file reached through a link
  bool unnamed_ = false;   // the temporary has no name
  std::string temporary_;  // else its name in the directory
};
