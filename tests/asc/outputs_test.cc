// Where asc writes, and that it never calls a lost write success: named
// outputs written through a device, a FIFO or the user's link and never
// replaced, nothing outside -o DIR whatever stands in it, every write of
// standard output and of the report checked, reruns that redo a cut output,
// long names, and the run under short resources.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "asc/archive.h"
#include "tests/asc/process.h"

namespace fs = std::filesystem;

namespace {

const std::string kSheet = readFile(ASC_SAMPLES_DIR "/SHEET1.PTA");
const std::string kRoads = readFile(ASC_SAMPLES_DIR "/ROADS.LNA");

ProcessRun asc(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), ascProgram());
  return runProcess(args, dir);
}

// A shell command line in dir, for redirections.
ProcessRun shell(const std::string& dir, const std::string& command) {
  return runProcess({"/bin/sh", "-c", command}, dir);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool temporaryLeft(const std::string& dir) {
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename().string().rfind(".asc-", 0) == 0) return true;
  return false;
}

// What plot (a picture) or report (a page) writes.
bool written(const std::string& text) { return contains(text, "<svg") || contains(text, "<!DOCTYPE html>"); }

struct NamedCase {
  const char* what;
  std::function<void(const TempDir&)> prepare;  // makes what stands at dir/OUT
  int status;
  std::string message;                        // in standard error
  std::function<void(const TempDir&)> check;  // afterwards
  bool needsRoot = false;
};

// plot -o and report -o: what stands under the name decides how it is written.
TEST(NamedOutputs, WrittenThroughOrReplacedNeverOverAnotherFile) {
  const std::vector<NamedCase> cases = {
      {"a regular file is replaced", [](const TempDir& d) { writeFile(d / "OUT", "old"); }, 0, "",
       [](const TempDir& d) { EXPECT_TRUE(written(readFile(d / "OUT"))); }},
      {"a device node stays a device",
       [](const TempDir& d) { ASSERT_EQ(mknod((d / "OUT").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); }, 0, "",
       [](const TempDir& d) { EXPECT_TRUE(fs::is_character_file(d / "OUT")); }, true},
      {"the user's link is written through",
       [](const TempDir& d) {
         writeFile(d / "target", "old");
         fs::create_symlink("target", d / "OUT");
       },
       0, "",
       [](const TempDir& d) {
         EXPECT_TRUE(fs::is_symlink(d / "OUT"));
         EXPECT_TRUE(written(readFile(d / "target")));
       }},
      {"another user's link is refused",
       [](const TempDir& d) {
         writeFile(d / "victim", "precious");
         fs::create_symlink("victim", d / "OUT");
         ASSERT_EQ(lchown((d / "OUT").c_str(), 65534, 65534), 0);
       },
       2, "a symbolic link of another user: not followed",
       [](const TempDir& d) { EXPECT_EQ(readFile(d / "victim"), "precious"); }, true},
      {"a dangling link is not followed into a new file",
       [](const TempDir& d) { fs::create_symlink("created", d / "OUT"); }, 2,
       "OUT: a symbolic link to no file: not followed",
       [](const TempDir& d) { EXPECT_FALSE(fs::exists(d / "created")); }},
      {"a directory is refused", [](const TempDir& d) { fs::create_directory(d / "OUT"); }, 2, "a directory",
       [](const TempDir& d) { EXPECT_TRUE(fs::is_empty(d / "OUT")); }},
  };
  for (const char* command : {"plot", "report"}) {
    for (const NamedCase& c : cases) {
      if (c.needsRoot && geteuid() != 0) continue;
      TempDir dir;
      writeFile(dir / "SHEET1.PTA", kSheet);
      c.prepare(dir);
      ProcessRun run = asc(dir.path, {command, "SHEET1.PTA", "-o", "OUT"});
      EXPECT_EQ(run.status, c.status) << command << ", " << c.what << ": " << run.err;
      EXPECT_TRUE(contains(run.err, c.message)) << command << ", " << c.what << ": " << run.err;
      c.check(dir);
      EXPECT_FALSE(temporaryLeft(dir.path)) << command << ", " << c.what;
    }
  }
}

TEST(NamedOutputs, AFifoOrAPipeGetsTheWholePicture) {
  TempDir dir;
  writeFile(dir / "SHEET1.PTA", kSheet);
  ASSERT_EQ(mkfifo((dir / "OUT").c_str(), 0600), 0);
  // The reader is there before the run (a FIFO without one is refused): its
  // end opened without waiting, read until the run has written and closed.
  int end = open((dir / "OUT").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(end, 0);
  std::string got;
  std::thread reader([&] {
    char buffer[4096];
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < until;) {
      ssize_t n = read(end, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
      if (n == 0 && !got.empty()) break;  // written and closed
      if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  ProcessRun run = asc(dir.path, {"plot", "SHEET1.PTA", "-o", "OUT"});
  reader.join();
  close(end);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(got, "</svg>"));
  EXPECT_TRUE(fs::is_fifo(dir / "OUT"));
  // /dev/stdout: the system's link to this process's standard output, here
  // a pipe.
  run = asc(dir.path, {"plot", "SHEET1.PTA", "-o", "/dev/stdout"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "</svg>"));
}

// A FIFO that nobody reads would hold the run before any work: refused at
// once, nothing converted (the limit only guards against the hang).
TEST(NamedOutputs, AFifoWithoutAReaderIsRefusedAtOnce) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"plot", "SHEET1.PTA", "-o", "OUT"},
                                             {"report", "SHEET1.PTA", "-o", "OUT"},
                                             {"import", "-q", "--report", "OUT", "SHEET1.PTA"}}) {
    TempDir dir;
    writeFile(dir / "SHEET1.PTA", kSheet);
    ASSERT_EQ(mkfifo((dir / "OUT").c_str(), 0600), 0);
    std::vector<std::string> argv = args;
    argv.insert(argv.begin(), ascProgram());
    ProcessRun run = runProcess(argv, dir.path, "", false, 20);
    EXPECT_EQ(run.status, 2) << args[0] << ": " << run.err;
    EXPECT_TRUE(contains(run.err, "OUT: a FIFO that nobody reads: not waited for")) << run.err;
    EXPECT_TRUE(fs::is_fifo(dir / "OUT"));
    EXPECT_FALSE(fs::exists(dir / "SHEET1.PTB"));
  }
}

TEST(NamedOutputs, AFullDeviceIsAFailure) {
  TempDir dir;
  writeFile(dir / "SHEET1.PTA", kSheet);
  for (const char* command : {"plot", "report"}) {
    ProcessRun run = asc(dir.path, {command, "SHEET1.PTA", "-o", "/dev/full"});
    EXPECT_EQ(run.status, 1) << command;
    EXPECT_TRUE(contains(run.err, "No space left on device")) << run.err;
  }
}

// A page or a report never takes the name of a data file: it could only
// replace an input (or an output the same run writes).
TEST(NamedOutputs, ADataFileNameIsRefused) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"report", "SHEET1.PTA", "-o", "SHEET1.PTA"},
                                             {"report", "SHEET1.PTA", "-o", "other.lnb"},
                                             {"import", "--report", "SHEET1.PTA", "SHEET1.PTA"},
                                             {"import", "--report", "SHEET1.PTB", "SHEET1.PTA"}}) {
    TempDir dir;
    writeFile(dir / "SHEET1.PTA", kSheet);
    ProcessRun run = asc(dir.path, args);
    EXPECT_EQ(run.status, 2) << args[0] << " " << args[2] << ": " << run.err;
    EXPECT_TRUE(contains(run.err, "the name of a data file")) << run.err;
    EXPECT_EQ(readFile(dir / "SHEET1.PTA"), kSheet);
    EXPECT_FALSE(fs::exists(dir / "SHEET1.PTB"));
    EXPECT_FALSE(fs::exists(dir / "other.lnb"));
  }
}

// Every write to standard output is checked: a lost one is exit 1 with a
// message, whatever the command.
TEST(StandardOutput, ALostWriteIsExitOne) {
  TempDir dir;
  writeFile(dir / "SHEET1.PTA", kSheet);
  for (const char* command : {"info --json SHEET1.PTA", "info SHEET1.PTA", "check --json SHEET1.PTA",
                              "import -q SHEET1.PTA", "help import", "--version"}) {
    ProcessRun run = shell(dir.path, ascProgram() + " " + command + " > /dev/full");
    EXPECT_EQ(run.status, 1) << command;
    EXPECT_TRUE(contains(run.err, "cannot write the standard output: No space left on device")) << run.err;
  }
}

// The report of a batch is opened before any work.
TEST(BatchReport, UnwritableIsAUsageErrorAndNothingIsConverted) {
  TempDir dir;
  writeFile(dir / "in/SHEET1.PTA", kSheet);
  ProcessRun run = asc(dir.path, {"import", "-q", "--report", "no/such/r.json", "in"});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(contains(run.err, "asc import: cannot write the report no/such/r.json: no directory no/such")) << run.err;
  EXPECT_FALSE(fs::exists(dir / "in/SHEET1.PTB"));

  run = asc(dir.path, {"import", "-q", "--report", "/dev/full", "in"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.err, "cannot write the report /dev/full: ")) << run.err;
  EXPECT_TRUE(fs::exists(dir / "in/SHEET1.PTB"));
}

// A link that stands inside -o DIR leads nowhere: every directory below DIR
// is opened from DIR without following one.
TEST(BatchOutputs, NothingIsWrittenOutsideTheOutputDirectory) {
  TempDir dir;
  writeFile(dir / "in/sub/SHEET1.PTA", kSheet);
  writeFile(dir / "in/ROADS.LNA", kRoads);
  fs::create_directories(dir / "elsewhere");
  fs::create_directories(dir / "OUT");
  fs::create_directory_symlink(dir / "elsewhere", dir / "OUT/in");
  ProcessRun run = asc(dir.path, {"import", "-q", "-r", "-o", "OUT", "in"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(
      contains(run.err, "in/sub/SHEET1.PTA: OUT/in is a symbolic link: not followed below the output directory"))
      << run.err;
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));

  // The same for a link deeper down, to a directory inside or out.
  fs::remove(dir / "OUT/in");
  fs::create_directories(dir / "OUT/in");
  fs::create_directory_symlink(dir / "elsewhere", dir / "OUT/in/sub");
  run = asc(dir.path, {"import", "-q", "-r", "-o", "OUT", "in"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
  EXPECT_TRUE(fs::exists(dir / "OUT/in/ROADS.LNB"));
}

// A rerun takes an output as done only when it is whole; a cut one is made
// again and said so, and what is not a regular file is never replaced.
TEST(BatchOutputs, ARerunRedoesACutOutputAndNeverReplacesWhatIsNotAFile) {
  TempDir dir;
  for (const char* name : {"CUT", "EMPTY", "WHOLE", "LINKED"}) writeFile(dir / (std::string(name) + ".PTA"), kSheet);
  writeFile(dir / "ROADS.LNA", kRoads);
  ASSERT_EQ(asc(dir.path, {"import", "-q", "."}).status, 0);
  std::string whole = readFile(dir / "WHOLE.PTB");
  std::string roads = readFile(dir / "ROADS.LNB");
  fs::resize_file(dir / "CUT.PTB", whole.size() - 1);
  fs::resize_file(dir / "EMPTY.PTB", 0);
  fs::resize_file(dir / "ROADS.LNB", roads.size() / 2);
  writeFile(dir / "victim", "precious");
  fs::remove(dir / "LINKED.PTB");
  fs::create_symlink("victim", dir / "LINKED.PTB");

  ProcessRun run = asc(dir.path, {"import", "-q", "."});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.out, "3 converted, 1 skipped, 1 failed")) << run.out;
  for (const char* name : {"CUT", "EMPTY"})
    EXPECT_TRUE(contains(
        run.err, std::string(name) + ".PTA: its output " + name + ".PTB was not whole (cut short): converted again"))
        << run.err;
  EXPECT_TRUE(contains(run.err, "LINKED.PTA: the output LINKED.PTB exists and is not a regular file: not replaced"));
  EXPECT_TRUE(readFile(dir / "CUT.PTB") == whole);
  EXPECT_TRUE(readFile(dir / "EMPTY.PTB") == whole);
  EXPECT_TRUE(readFile(dir / "ROADS.LNB") == roads);

  run = asc(dir.path, {"import", "-q", "--force", "."});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.err, "LINKED.PTA: the output exists and is not a regular file: not replaced")) << run.err;
  EXPECT_EQ(readFile(dir / "victim"), "precious");
  EXPECT_TRUE(fs::is_symlink(dir / "LINKED.PTB"));

  // Text outputs are whole when they end in their closing byte.
  ASSERT_EQ(asc(dir.path, {"export", "-q", "-o", "back", "WHOLE.PTB"}).status, 0);
  std::string text = readFile(dir / "back/WHOLE.PTA");
  fs::resize_file(dir / "back/WHOLE.PTA", text.size() - 1);
  run = asc(dir.path, {"export", "-q", "-o", "back", "WHOLE.PTB"});
  EXPECT_TRUE(contains(run.out, "1 converted, 0 skipped")) << run.out;
  EXPECT_TRUE(readFile(dir / "back/WHOLE.PTA") == text);
}

TEST(Framing, WholeOnlyWhenTheFramingReadsToTheEnd) {
  std::string recordFile(
      "\x4B\x02"
      "ab\x02"
      "\x81",
      6);
  recordFile += std::string(128, 'x') + "\x81" + std::string("\x01z\x01\x82", 4);
  auto whole = [](FileKind kind, const std::string& bytes) {
    return framedWhole(kind, ByteView(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  };
  EXPECT_TRUE(whole(FileKind::PointFile, recordFile));
  for (std::size_t cut = 0; cut < recordFile.size(); ++cut)
    EXPECT_FALSE(whole(FileKind::PointFile, recordFile.substr(0, cut))) << cut;
  EXPECT_FALSE(whole(FileKind::BoundaryFile, recordFile + "\x82"));
  std::string badLength = recordFile;
  badLength[1] = static_cast<char>(0x90);
  EXPECT_FALSE(whole(FileKind::PointFile, badLength));
  EXPECT_TRUE(whole(FileKind::PointText, "header\r\n\x1A"));
  EXPECT_FALSE(whole(FileKind::BoundaryText, "header\r\n"));
  EXPECT_FALSE(whole(FileKind::PointText, ""));
}

// Names as long as the file system takes: the temporary never is longer.
TEST(BatchOutputs, LongNamesWorkEverywhere) {
  TempDir dir;
  std::string stem(240, 'S');
  writeFile(dir / (stem + ".PTA"), kSheet);
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"import", "-q", stem + ".PTA"},
                                             {"import", "-q", "--force", stem + ".PTA"},
                                             {"export", "-q", "-o", "back", stem + ".PTB"},
                                             {"plot", stem + ".PTA", "-o", stem + ".svg"},
                                             {"report", stem + ".PTA", "-o", stem + ".html"}}) {
    ProcessRun run = asc(dir.path, args);
    EXPECT_EQ(run.status, 0) << args[0] << " " << args[2] << ": " << run.err;
  }
  for (const char* ext : {".PTB", ".svg", ".html"}) EXPECT_TRUE(fs::exists(dir / (stem + ext))) << ext;
  EXPECT_TRUE(fs::exists(dir / ("back/" + stem + ".PTA")));
  EXPECT_FALSE(temporaryLeft(dir.path));
}

// Where a file system has no unnamed files, a write that fails closes its
// temporary: a run of failures leaves no descriptor behind.
TEST(BatchOutputs, AFailedWriteLeavesNoDescriptorOpen) {
  TempDir dir;
  int dirFd = open(dir.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dirFd, 0);
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  small.rlim_cur = 16;  // bytes: every longer write fails
  auto oldSignal = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int before = dup(0);
  close(before);
  std::string bytes(1000, 'x');
  ByteView view(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::string reason;
  PlaceResult result = PlaceResult::Written;
  for (int i = 0; i < 20; ++i) result = placeThroughTemporary(dirFd, "OUT.PTB", view, false, OutputFlush::Now, reason);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldSignal);
  int after = dup(0);
  close(after);
  close(dirFd);
  EXPECT_EQ(result, PlaceResult::Failed);
  EXPECT_TRUE(contains(reason, "File too large")) << reason;
  EXPECT_EQ(after, before) << "descriptors left open";
  EXPECT_TRUE(fs::is_empty(dir.path));
}

// Far more jobs than the address space has room for threads: the threads
// there are do the work, and a file that finds no memory is tried again.
TEST(BatchOutputs, AnAddressSpaceTooSmallForTheJobsStillConverts) {
#if defined(ASC_SANITIZED)
  GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than the limit leaves";
#endif
  TempDir dir;
  for (int i = 0; i < 300; ++i) writeFile(dir / ("in/S" + std::to_string(i) + ".PTA"), kSheet);
  ProcessRun run = shell(dir.path, "ulimit -v 1000000 && exec " + ascProgram() + " import -q -j 1024 -o out in");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "300 converted, 0 skipped, 0 failed")) << run.out;
}

}  // namespace
