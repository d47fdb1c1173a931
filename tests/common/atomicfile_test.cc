// The pieces of an output that replaces a file whole, as the dialogue
// programs, asc and the driver rely on them: a temporary never takes an
// existing name nor goes through a link, a failure leaves no temporary, an
// unnamed file shows only once it is named, and a failed write says why.
#include "common/atomicfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Directory {
  std::string path;
  int fd = -1;
  Directory() {
    char name[] = "/tmp/atomicfile-XXXXXX";
    path = mkdtemp(name);
    fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  ~Directory() {
    close(fd);
    fs::remove_all(path);
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  void put(const std::string& name, const std::string& bytes) const { std::ofstream(*this / name) << bytes; }
  std::string bytesOf(const std::string& name) const {
    std::ifstream in(*this / name);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(path)) found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }
};

// Hands out the names in turn, the last again and again.
struct Names {
  std::vector<std::string> names;
  std::size_t given = 0;
  const char* operator()() {
    const std::string& name = names[std::min(given, names.size() - 1)];
    ++given;
    return name.c_str();
  }
};

TEST(AtomicFile, ATemporaryTakesNoExistingNameAndNoLink) {
  Directory d;
  d.put("taken", "old");
  ASSERT_EQ(symlink("target", (d / "link").c_str()), 0);
  Names names{{"taken", "link", "fresh"}};
  int fd = createTemporaryIn(d.fd, names);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(writeEveryByte(fd, "new", 3));
  close(fd);
  EXPECT_EQ(names.given, 3u);
  EXPECT_EQ(d.bytesOf("taken"), "old");
  EXPECT_EQ(d.bytesOf("fresh"), "new");
  EXPECT_EQ(d.names(), (std::vector<std::string>{"fresh", "link", "taken"}));  // no target made

  Names always{{"taken"}};
  errno = 0;
  EXPECT_EQ(createTemporaryIn(d.fd, always), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(always.given, static_cast<std::size_t>(kTemporaryAttempts));
}

TEST(AtomicFile, ARenameReplacesARegularFileAndAFailedOneLeavesNoTemporary) {
  Directory d;
  d.put("out", "old");
  d.put("t1", "new");
  ASSERT_TRUE(renameTemporary(d.fd, "t1", "out"));
  EXPECT_EQ(d.bytesOf("out"), "new");
  ASSERT_EQ(mkdir((d / "dir").c_str(), 0777), 0);
  d.put("dir/inside", "kept");
  d.put("t2", "lost");
  errno = 0;
  EXPECT_FALSE(renameTemporary(d.fd, "t2", "dir"));
  EXPECT_TRUE(errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST) << errno;
  EXPECT_EQ(d.names(), (std::vector<std::string>{"dir", "out"}));
  EXPECT_EQ(d.bytesOf("dir/inside"), "kept");
}

TEST(AtomicFile, AnUnnamedFileShowsOnlyOnceNamed) {
  Directory d;
  int fd = createUnnamedIn(d.fd);
  if (fd < 0) GTEST_SKIP() << "no unnamed files on " << d.path;
  ASSERT_TRUE(writeEveryByte(fd, "whole", 5));
  EXPECT_TRUE(d.names().empty());
  d.put("taken", "old");
  Names names{{"taken", "named"}};
  EXPECT_EQ(linkUnnamedAsTemporary(fd, d.fd, names), 0);
  close(fd);
  EXPECT_EQ(d.bytesOf("taken"), "old");
  EXPECT_EQ(d.bytesOf("named"), "whole");
}

TEST(AtomicFile, AFailedWriteSaysWhyAndADirectoryHandleSyncs) {
  int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  errno = 0;
  EXPECT_FALSE(writeEveryByte(full, "x", 1));
  EXPECT_EQ(errno, ENOSPC);
  close(full);
  Directory d;
  EXPECT_TRUE(syncDirectory(d.fd));
  int handle = open(d.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);  // what a directory without read rights gives
  EXPECT_TRUE(syncDirectory(handle));
  close(handle);
}

}  // namespace
