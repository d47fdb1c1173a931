// Where a dataset's file lives, and how a formed file is put there.
//
// A local file is named by its directory, held open from the moment the
// dataset is opened or created, and its name in that directory: a later
// chdir of the process changes nothing. Its bytes are replaced whole: a new
// file (unnamed where the file system has them) takes the bytes, the old
// file's mode, owner and group, and is renamed over the old one, under an
// advisory lock on the old file, and only when the old file is still the one
// the caller read. GDAL's virtual file systems cannot rename: there the file
// is written in one pass.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>

#include "common/bytes.h"

// What tells one version of a file from another without reading it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  timespec modified{};
  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};

class SheetPlace {
 public:
  // The place of a file name; a local name's directory is opened here. When
  // it cannot be, held() is false and every use of the place fails.
  explicit SheetPlace(const std::string& name);
  ~SheetPlace();
  SheetPlace(const SheetPlace&) = delete;
  SheetPlace& operator=(const SheetPlace&) = delete;

  const std::string& name() const { return name_; }
  bool isVirtual() const { return virtual_; }
  bool held() const { return virtual_ || directory_ >= 0; }

  // The file's identity now; false when there is no such file.
  bool identity(FileIdentity& out) const;
  // The file's bytes and identity now, at most maxBytes; false when it cannot
  // be read (nothing is said).
  bool read(Bytes& bytes, FileIdentity& identity, std::size_t maxBytes) const;
  // Whether the process may replace the file (a regular file, not a link, in
  // a directory it may write), and why not.
  bool writable(std::string& why) const;

  // Puts bytes under the name. With expected, only when the file there
  // still holds exactly those bytes (another save would otherwise be lost),
  // and only when it has no other name (a hard link would keep the old
  // bytes). False with a CPLError when it cannot, and the name then holds
  // what it held before. written receives the new file's identity.
  bool replace(const Bytes& bytes, const Bytes* expected, FileIdentity& written) const;

  // Removes the temporaries of saves of this file whose process is gone.
  void removeStaleTemporaries() const;

 private:
  std::string name_;
  std::string base_;
  int directory_ = -1;
  bool virtual_ = false;
};
