// The host layer: byte streams on POSIX descriptors and files in the current
// directory. Everything above it speaks of units and file names; only this
// layer knows about descriptors, temporary names and directory scans.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/bytes.h"

inline constexpr int kHostBufferSize = 4096;
// A file of the current directory is read in runs of this size, and an
// output file written in them, into a few buffers the process keeps for
// them (touched only as they fill): every data file the stores hold is read
// in one call and written in one call when it is committed. The console,
// standard input and memory units keep the small buffer of their own. A
// write that fails (a full disk) is reported by the statement that wrote
// the buffer out, usually the one that closes the file.
inline constexpr int kHostBulkSize = 1 << 20;

// Buffered sequential reader. Not copied: data may point into itself.
struct HostReader {
  HostReader() = default;
  HostReader(const HostReader&) = delete;
  HostReader& operator=(const HostReader&) = delete;
  int fd = -1;
  bool closeOnRelease = false;
  bool failed = false;  // the host reported an error (not end of data)
  int length = 0;
  int position = 0;
  // A reader over bytes already in memory instead of a descriptor.
  const unsigned char* memory = nullptr;
  std::size_t memorySize = 0;
  std::size_t memoryAt = 0;
  unsigned char buffer[kHostBufferSize];
  // Where the bytes are buffered: buffer, or a bulk buffer while one is held;
  // for a reader over memory, the memory itself.
  const unsigned char* data = buffer;
  int capacity = kHostBufferSize;
  int bulk = -1;  // the bulk buffer held, or -1
  // The file offset just after the bytes buffered, for a file this layer
  // opened (from its start): a seek into them needs no system call.
  long fileAt = 0;
};

inline constexpr int kHostEnd = -1;    // no more bytes
inline constexpr int kHostError = -2;  // the host could not read

// Next byte (0..255), kHostEnd or kHostError.
int hostReadByte(HostReader& reader);
// Reads exactly n bytes; false (with whatever arrived) at end or on error.
bool hostReadBytes(HostReader& reader, void* into, std::size_t n, std::size_t* got);
void hostReleaseReader(HostReader& reader);
// Moves a file reader to a byte offset from the start of its file; within
// the bytes buffered it only moves in them.
bool hostSeekReader(HostReader& reader, long offset);
// Gives the file a reader opened, before anything was read from it, to
// another reader (its buffer with it); the first is left released.
void hostHandOverReader(HostReader& from, HostReader& to);

// Buffered sequential writer. An output file is written under a temporary
// name and only takes its own name when it is committed, so a run that stops
// half-way leaves an older file of that name as it was.
struct HostWriter {
  HostWriter() = default;
  HostWriter(const HostWriter&) = delete;
  HostWriter& operator=(const HostWriter&) = delete;
  int fd = -1;
  bool closeOnRelease = false;
  bool failed = false;
  int length = 0;
  int slot = -1;  // entry in the cleanup table while a temporary file exists
  char tempName[48] = {};
  char finalName[32] = {};
  // A writer into a byte vector instead of a file: committing keeps what was
  // written there, discarding empties it.
  Bytes* sink = nullptr;
  unsigned char buffer[kHostBufferSize];
  unsigned char* data = buffer;
  int capacity = kHostBufferSize;
  int bulk = -1;
};

bool hostWriteBytes(HostWriter& writer, const void* bytes, std::size_t n);
bool hostFlush(HostWriter& writer);

enum class HostStatus : std::uint8_t {
  Ok,
  NotFound,
  AccessDenied,
  NotAFile,
  Failed,
};

// Finds an existing entry for a name: the name itself when it exists,
// otherwise the one entry of the current directory that matches it ignoring
// the case of letters. Two or more such entries, or none, give NotFound.
HostStatus hostResolveExisting(const char* name, char* resolved, std::size_t size);

// Opens an existing regular file for reading (name resolved as above).
HostStatus hostOpenRead(const char* name, HostReader& reader);

// Starts a new output file that will be named finalName on commit.
HostStatus hostCreate(const char* finalName, HostWriter& writer);
// Flushes, closes and renames the temporary file to its own name.
bool hostCommit(HostWriter& writer);
// Closes and removes the temporary file; any older file keeps its content.
void hostDiscard(HostWriter& writer);

// Wraps a descriptor the process already has (standard input or output).
void hostAttachReader(HostReader& reader, int fd);
void hostAttachWriter(HostWriter& writer, int fd);
void hostReleaseWriter(HostWriter& writer);

// A reader over bytes in memory (they must outlive it), and a writer that
// collects its bytes in a vector; neither touches the file system.
void hostAttachMemoryReader(HostReader& reader, const unsigned char* bytes, std::size_t size);
void hostAttachMemoryWriter(HostWriter& writer, Bytes& sink);

bool hostIsTerminal(int fd);

// Removes temporary files when the process is ended by a signal, and lets a
// broken pipe show up as a write error instead of killing the process.
void hostInstallSignalHandling();
