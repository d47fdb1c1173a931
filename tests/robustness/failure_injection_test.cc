// Whole runs of the real programs under failures of their surroundings: an
// output that cannot be written, an input that cannot be read, standard input
// ending or closed at every question, and standard output gone. Each run must
// end with the failure report or the error exit, a non-zero status, no
// temporary or partial file, and every older file as it was unless the run
// completed its replacement.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/host.h"
#include "tests/support/golden.h"
#include "tests/support/harness.h"

namespace {

const std::string kImport = ASCIMPORT_PATH;
const std::string kExport = ASCEXPORT_PATH;
const std::string kSamples = ASC_SAMPLES_DIR;

struct Outcome {
  std::string screen;
  int status = -1;
};

enum class Stdout { Pipe, Closed, BrokenPipe };

// Runs a program in the current directory. `prepare` runs in the child just
// before the program starts (limits, signals, descriptors).
Outcome runProgram(const std::string& program, const std::string& input, Stdout out = Stdout::Pipe,
                   const std::function<void()>& prepare = {}, bool closeStdin = false) {
  int in = -1;
  {
    char name[] = "/tmp/asc-stdin-XXXXXX";
    in = mkstemp(name);
    unlink(name);
    if (write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size())) return {};
    lseek(in, 0, SEEK_SET);
  }
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  if (out == Stdout::BrokenPipe) close(pipeFds[0]);
  pid_t pid = fork();
  if (pid == 0) {
    if (closeStdin) {
      close(0);
    } else {
      dup2(in, 0);
    }
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    close(devnull);
    if (out == Stdout::Closed) {
      close(1);
    } else {
      dup2(pipeFds[1], 1);
    }
    if (prepare) prepare();
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  close(in);
  Outcome outcome;
  if (out != Stdout::BrokenPipe) {
    char buffer[4096];
    for (;;) {
      ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      outcome.screen.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

std::map<std::string, std::string> filesHere(const ScratchDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : dir.entries()) files[name] = dir.read(name);
  return files;
}

void expectNoTemporaries(const ScratchDir& dir) {
  for (const std::string& name : dir.entries()) {
    EXPECT_NE(name.rfind(".asc-", 0), 0u) << "temporary file left behind: " << name;
  }
}

std::string sample(const std::string& name) { return readWholeFile(kSamples + "/" + name); }

const std::string kImportAnswers = "SHEET1\nN\nSHEET1\nNONE\nROADS\nROADS\n\n";
const std::string kExportAnswers = "SHEET1\nSHEET1\nNONE\nROADS\nROADS\n\n";

// Scratch directory holding the samples, and old outputs that must survive.
struct ImportScene {
  ScratchDir dir;
  ImportScene() {
    dir.write("SHEET1.PTA", sample("SHEET1.PTA"));
    dir.write("ROADS.LNA", sample("ROADS.LNA"));
    dir.write("SHEET1.PTB", "an older observed point file");
    dir.write("ROADS.LNB", "an older boundary file");
  }
};

bool isRoot() { return geteuid() == 0; }

// A small file system of its own, for a full disk or a read-only directory.
// Needs the right to mount; the caller skips the test without it.
struct SmallFileSystem {
  std::string path;
  bool mounted = false;
  explicit SmallFileSystem(const std::string& at, const char* options) : path(at) {
    mkdir(path.c_str(), 0755);
    mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, options) == 0;
  }
  void makeReadOnly() { mount("tmpfs", path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr); }
  ~SmallFileSystem() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
    rmdir(path.c_str());
  }
};

TEST(FailureInjection, OutputBeyondTheFileSizeLimit) {
  ImportScene scene;
  auto before = filesHere(scene.dir);
  // 150 bytes lets the header byte through but not the whole observed point file.
  Outcome run = runProgram(kImport, kImportAnswers, Stdout::Pipe, [] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{150, 150};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.screen.find("? Error: Device full error in file SHEET1.PTB"), std::string::npos) << visible(run.screen);
  EXPECT_TRUE(filesHere(scene.dir) == before);
  expectNoTemporaries(scene.dir);
}

TEST(FailureInjection, FullFileSystem) {
  if (!isRoot()) GTEST_SKIP() << "mounting a small file system needs root";
  ScratchDir outer;
  SmallFileSystem fs(outer.path() + "/disk", "size=32k");
  if (!fs.mounted) GTEST_SKIP() << "cannot mount a small file system here";
  ASSERT_EQ(chdir(fs.path.c_str()), 0);
  // 500 points make an observed point file of about 10 KiB: with the older
  // file and the input the disk is full before it is written.
  std::string pta = sample("SHEET1.PTA");
  std::string header = pta.substr(0, pta.find("\r\n") + 2);
  std::string line = pta.substr(header.size(), pta.find("\r\n", header.size()) + 2 - header.size());
  std::string big = header;
  for (int i = 0; i < 500; ++i) big += line;
  auto put = [](const std::string& name, const std::string& bytes) {
    FILE* f = std::fopen(name.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  put("SHEET1.PTA", big);
  put("SHEET1.PTB", "an older observed point file");
  Outcome run = runProgram(kImport, kImportAnswers);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.screen.find("? Error: Device full error in file SHEET1.PTB"), std::string::npos) << visible(run.screen);
  EXPECT_EQ(readWholeFile("SHEET1.PTB"), "an older observed point file");
  EXPECT_TRUE(readWholeFile("SHEET1.PTA") == big);
  ASSERT_EQ(chdir(outer.path().c_str()), 0);
  for (const std::string& name : ScratchDir::entriesOf(fs.path)) {
    EXPECT_NE(name.rfind(".asc-", 0), 0u) << name;
  }
}

TEST(FailureInjection, ReadOnlyDirectory) {
  ScratchDir outer;
  std::string where = outer.path() + "/ro";
  SmallFileSystem fs(where, "size=64k");
  if (isRoot() && !fs.mounted) GTEST_SKIP() << "cannot mount a small file system here";
  ASSERT_EQ(chdir(where.c_str()), 0);
  {
    FILE* f = std::fopen("SHEET1.PTA", "wb");
    std::string pta = sample("SHEET1.PTA");
    std::fwrite(pta.data(), 1, pta.size(), f);
    std::fclose(f);
  }
  if (isRoot()) {
    fs.makeReadOnly();
  } else {
    chmod(where.c_str(), 0555);
  }
  Outcome run = runProgram(kImport, kImportAnswers);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.screen.find("? Error: "), std::string::npos) << visible(run.screen);
  EXPECT_NE(run.screen.find("error in file SHEET1.PTB"), std::string::npos) << visible(run.screen);
  EXPECT_EQ(ScratchDir::entriesOf(where), std::vector<std::string>{"SHEET1.PTA"});
  chmod(where.c_str(), 0755);
  ASSERT_EQ(chdir(outer.path().c_str()), 0);
}

TEST(FailureInjection, InputThatIsADirectory) {
  ScratchDir dir;
  ASSERT_EQ(mkdir("SHEET1.PTA", 0755), 0);
  Outcome run = runProgram(kImport, kImportAnswers);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.screen.find("? Error: File system error in file SHEET1.PTA"), std::string::npos) << visible(run.screen);
  // For the exporter a directory is not a file that exists: the question
  // comes again.
  ASSERT_EQ(mkdir("SHEET1.PTB", 0755), 0);
  run = runProgram(kExport, "SHEET1\nNONE\nNONE\n");
  EXPECT_EQ(run.status, 0) << visible(run.screen);
  EXPECT_NE(run.screen.find("SHEET1.PTB     DOES NOT EXIST. PLEASE TRY AGAIN"), std::string::npos)
      << visible(run.screen);
}

// An output name held by something other than a regular file is never
// replaced: not a link (whatever it leads to), a FIFO or a device.
TEST(FailureInjection, OutputNameThatIsNotARegularFile) {
  ScratchDir dir;
  dir.write("SHEET1.PTA", sample("SHEET1.PTA"));
  dir.write("victim", "precious");
  ASSERT_EQ(symlink("victim", "SHEET1.PTB"), 0);
  Outcome run = runProgram(kImport, kImportAnswers);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.screen.find("? Error: File system error in file SHEET1.PTB"), std::string::npos) << visible(run.screen);
  EXPECT_EQ(dir.read("victim"), "precious");
  struct stat info;
  ASSERT_EQ(lstat("SHEET1.PTB", &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(unlink("SHEET1.PTB"), 0);
  ASSERT_EQ(mkfifo("SHEET1.PTB", 0600), 0);
  run = runProgram(kImport, kImportAnswers);
  EXPECT_EQ(run.status, 1);
  ASSERT_EQ(lstat("SHEET1.PTB", &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  expectNoTemporaries(dir);
}

TEST(FailureInjection, InputWithoutReadPermission) {
  if (isRoot() && !ordinaryUserCanRun(kImport)) {
    GTEST_SKIP() << "as root, the program must be reachable by an ordinary user for this test";
  }
  ScratchDir dir;
  dir.write("SHEET1.PTA", sample("SHEET1.PTA"));
  chmod("SHEET1.PTA", 0);
  // Permissions do not bind root: run as an ordinary user then.
  chmod(dir.path().c_str(), 0777);
  Outcome run = runProgram(kImport, kImportAnswers, Stdout::Pipe, [] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
  });
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.screen.find("? Error: Protected file error in file SHEET1.PTA"), std::string::npos)
      << visible(run.screen);
}

// The answers cut after every line: the run stops at the next question with
// the failure report for the end of the input, having written only what it
// completed.
void endOfInputAtEveryQuestion(const std::string& program, const std::string& answers,
                               const std::function<void(ScratchDir&)>& stage) {
  std::vector<std::size_t> cuts{0};
  for (std::size_t at = answers.find('\n'); at != std::string::npos; at = answers.find('\n', at + 1)) {
    cuts.push_back(at + 1);
  }
  cuts.pop_back();  // the whole answer list ends normally
  for (std::size_t cut : cuts) {
    SCOPED_TRACE("answers cut after byte " + std::to_string(cut));
    ScratchDir dir;
    stage(dir);
    auto before = filesHere(dir);
    Outcome run = runProgram(program, answers.substr(0, cut));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.screen.find("? Error: Operation error in file USER\r\n  Error Code 1298, Status  0003"),
              std::string::npos)
        << visible(run.screen);
    expectNoTemporaries(dir);
    for (const auto& [name, bytes] : before) {
      // An older file is either as it was or wholly replaced by a finished
      // output (a record file ends with its end mark, a text file with 0x1A).
      std::string now = dir.read(name);
      bool finished = !now.empty() && (now.back() == '\x82' || now.back() == '\x1A');
      EXPECT_TRUE(now == bytes || finished) << name << ": " << visible(now);
    }
  }
}

TEST(FailureInjection, ImporterInputEndsAtEveryQuestion) {
  endOfInputAtEveryQuestion(kImport, kImportAnswers, [](ScratchDir& dir) {
    dir.write("SHEET1.PTA", sample("SHEET1.PTA"));
    dir.write("ROADS.LNA", sample("ROADS.LNA"));
    dir.write("SHEET1.PTB", "older");
  });
}

TEST(FailureInjection, ExporterInputEndsAtEveryQuestion) {
  ScratchDir made;
  made.write("SHEET1.PTA", sample("SHEET1.PTA"));
  made.write("ROADS.LNA", sample("ROADS.LNA"));
  ASSERT_EQ(runProgram(kImport, kImportAnswers).status, 0);
  std::string ptb = made.read("SHEET1.PTB");
  std::string lnb = made.read("ROADS.LNB");
  endOfInputAtEveryQuestion(kExport, kExportAnswers, [&](ScratchDir& dir) {
    dir.write("SHEET1.PTB", ptb);
    dir.write("ROADS.LNB", lnb);
    dir.write("SHEET1.PTA", "older");
  });
}

TEST(FailureInjection, StandardInputClosed) {
  for (const std::string& program : {kImport, kExport}) {
    ScratchDir dir;
    Outcome run = runProgram(program, "", Stdout::Pipe, {}, true);
    EXPECT_EQ(run.status, 1) << program;
    EXPECT_NE(run.screen.find("Error Code 1298"), std::string::npos) << visible(run.screen);
    EXPECT_TRUE(dir.entries().empty());
  }
}

TEST(FailureInjection, StandardOutputClosedOrBroken) {
  for (Stdout out : {Stdout::Closed, Stdout::BrokenPipe}) {
    ImportScene scene;
    auto before = filesHere(scene.dir);
    Outcome run = runProgram(kImport, kImportAnswers, out);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(filesHere(scene.dir) == before);
    expectNoTemporaries(scene.dir);
  }
}

TEST(FailureInjection, SignalWhileWritingRemovesTheTemporaryFile) {
  // An output exists under its temporary name only while it is written, too
  // briefly to catch from outside; the process is therefore stopped right
  // after creating one.
  ScratchDir dir;
  dir.write("OLD.PTB", "older");
  pid_t pid = fork();
  if (pid == 0) {
    hostInstallSignalHandling();
    static HostWriter writer;
    if (hostCreate("OLD.PTB", writer) != HostStatus::Ok) _exit(3);
    hostWriteBytes(writer, "partial", 7);
    hostFlush(writer);
    raise(SIGTERM);
    _exit(4);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"OLD.PTB"});
  EXPECT_EQ(dir.read("OLD.PTB"), "older");
}

}  // namespace
