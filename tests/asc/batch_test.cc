// Batches over archives: a mixed archive where the good files convert and
// the bad ones are reported, output trees, replacing, and runs interrupted by
// SIGINT and SIGKILL that leave only whole files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <thread>

#include "asc/pool.h"
#include "tests/asc/process.h"
#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace {

const std::string kSheet = readFile(ASC_SAMPLES_DIR "/SHEET1.PTA");
const std::string kRoads = readFile(ASC_SAMPLES_DIR "/ROADS.LNA");
const std::string kHeader = "  1  24000FEET         30 0 0   30 730   97 730   97 0 0\r\n";
// An older output, whole as record files go (a header byte, an empty record
// and the end mark), so that a rerun takes it as done.
const std::string kOlder("\x4B\x00\x00\x82", 4);

// What asc writes for a sample, made once in a directory of its own.
std::string converted(const std::string& name, const std::string& bytes, const std::string& outputName) {
  TempDir dir;
  writeFile(dir / name, bytes);
  ProcessRun run = runProcess({ascProgram(), "import", "-q", name}, dir.path);
  EXPECT_EQ(run.status, 0) << run.err;
  return readFile(dir / outputName);
}

ProcessRun asc(const std::string& dir, std::vector<std::string> args, bool asNobody = false) {
  args.insert(args.begin(), ascProgram());
  args.insert(args.begin() + 2, {"-q", "-j", testJobs()});
  return runProcess(args, dir, "", asNobody);
}

TEST(Batch, MixedArchiveConvertsTheGoodAndReportsTheBad) {
  // Permissions do not bind root: the run drops to nobody where it can.
  bool dropped = geteuid() == 0 && ordinaryUserCanRun(ascProgram());
  bool permissionsBind = geteuid() != 0 || dropped;
  TempDir dir;
  writeFile(dir / "in/GOOD.PTA", kSheet);
  writeFile(dir / "in/ROADS.LNA", kRoads);
  writeFile(dir / "in/sub/DEEP.PTA", kSheet);
  writeFile(dir / "in/BAD.PTA", kHeader + " 97O312345 300405500     1.0000 BAD\r\n");
  writeFile(dir / "in/NOSCALE.PTA", "  1      0FEET         30 0 0   30 730   97 730   97 0 0\r\n");
  writeFile(dir / "in/DUP.PTA", kSheet);
  writeFile(dir / "in/DUP.pta", kSheet);
  writeFile(dir / "in/OLD.PTA", kSheet);
  writeFile(dir / "in/OLD.PTB", kOlder);
  writeFile(dir / "in/notes.txt", "not survey data");
  fs::create_directory_symlink("..", dir / "in/sub/up");  // not followed
  mkfifo((dir / "in/FIFO.PTA").c_str(), 0666);            // never opened for a read that waits
  if (permissionsBind) {
    writeFile(dir / "in/LOCKED.PTA", kSheet);
    chmod((dir / "in/LOCKED.PTA").c_str(), 0);
    for (const char* d : {"", "/in", "/in/sub"}) chmod((dir.path + d).c_str(), 0777);
  }
  auto before = treeFiles(dir / "in");
  ProcessRun run = asc(dir.path, {"import", "-r", "--report", dir / "report.json", "in"}, dropped);
  EXPECT_EQ(run.status, 1) << run.out << run.err;

  std::string good = converted("GOOD.PTA", kSheet, "GOOD.PTB");
  auto after = treeFiles(dir / "in");
  auto expected = before;
  expected["GOOD.PTB"] = good;
  expected["DUP.PTB"] = good;
  expected["sub/DEEP.PTB"] = good;
  expected["ROADS.LNB"] = converted("ROADS.LNA", kRoads, "ROADS.LNB");
  if (permissionsBind) {  // unreadable to the reader of the tree
    expected.erase("LOCKED.PTA");
    after.erase("LOCKED.PTA");
  }
  EXPECT_EQ(after.size(), expected.size());
  for (const auto& [name, bytes] : expected) EXPECT_TRUE(after[name] == bytes) << name;

  // One line per failed file, with its reason; then the summary.
  EXPECT_NE(run.err.find("in/BAD.PTA: line 2"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("in/NOSCALE.PTA: the header gives no scale; give one with --scale"), std::string::npos);
  EXPECT_NE(run.err.find("in/FIFO.PTA: not a regular file"), std::string::npos);
  EXPECT_NE(run.err.find("in/DUP.pta: another input of this run has the same output DUP.PTB"), std::string::npos);
  if (permissionsBind) {
    EXPECT_NE(run.err.find("in/LOCKED.PTA: cannot open: Permission denied"), std::string::npos);
  }
  int failed = permissionsBind ? 5 : 4;
  EXPECT_NE(run.out.find("4 converted, 1 skipped, " + std::to_string(failed) + " failed, 42 points"), std::string::npos)
      << run.out;

  auto report = nlohmann::json::parse(readFile(dir / "report.json"));
  EXPECT_EQ(report["converted"], 4);
  EXPECT_EQ(report["skipped"], 1);
  EXPECT_EQ(report["failed"], failed);
  EXPECT_EQ(report["failures"].size(), static_cast<std::size_t>(failed));
  EXPECT_EQ(report["failures"][0]["file"], "in/BAD.PTA");
}

// The walk hands the files over a thousand or so at a time: an output taken
// by a file of an earlier lot is still taken.
TEST(Batch, DuplicateOutputsAreFoundAcrossTheWholeRun) {
  TempDir dir;
  char name[16];
  for (int i = 0; i < 1100; ++i) {
    std::snprintf(name, sizeof name, "in/A%04d.PTA", i);
    writeFile(dir / name, kSheet);
  }
  // Named again after the directory: A0000 is in the first lot, A1099 in the
  // last, with the two names.
  ProcessRun run = asc(dir.path, {"import", "in", "in/A0000.PTA", "in/A1099.PTA"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find("1100 converted, 0 skipped, 2 failed"), std::string::npos) << run.out;
  for (const char* again : {"in/A0000.PTA: another", "in/A1099.PTA: another"})
    EXPECT_NE(run.err.find(std::string(again) + " input of this run has the same output"), std::string::npos)
        << run.err;
  EXPECT_TRUE(readFile(dir / "in/A1099.PTB") == converted("A.PTA", kSheet, "A.PTB"));
}

// More jobs than the system gives threads: the batch does the work with what
// it gets, down to none at all.
TEST(Batch, NoThreadsToBeHadStillConverts) {
  if (geteuid() != 0 || !ordinaryUserCanRun(ascProgram()))
    GTEST_SKIP() << "needs root, to run as nobody with few processes";
  TempDir dir;
  writeFile(dir / "in/GOOD.PTA", kSheet);
  writeFile(dir / "in/ROADS.LNA", kRoads);
  for (const char* d : {"", "/in"}) chmod((dir.path + d).c_str(), 0777);
  // One process for nobody: this one, and not a thread more. (The leak
  // checker of a sanitizer build needs a thread of its own at exit.)
  std::string command = "ulimit -u 1 && ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 exec " +
                        ascProgram() + " import -q -j 64 in";
  ProcessRun run = runProcess({"/bin/bash", "-c", command}, dir.path, "", true);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("2 converted, 0 skipped, 0 failed"), std::string::npos) << run.out;
  EXPECT_TRUE(readFile(dir / "in/GOOD.PTB") == converted("GOOD.PTA", kSheet, "GOOD.PTB"));
}

// The largest boundary file: 8000 points in lines of 100.
std::string largestBoundaryText() {
  std::string text = "  1  24000\r\n";
  char line[40];
  for (int i = 0; i < 8000; ++i) {
    std::snprintf(line, sizeof line, " 97%3d%6d 30%3d%6dROAD%d\r\n", i % 60, i % 60000, i / 60 % 60, i * 7 % 60000,
                  i / 100);
    text += line;
  }
  return text;
}

// Far more jobs than can help, under a limit on the address space that a
// thread a job would fill with stacks: the batch runs the threads that
// help, and every file converts.
TEST(Batch, ThousandJobsUnderAnAddressSpaceLimitConvertEveryFile) {
#ifdef ASC_SANITIZED
  GTEST_SKIP() << "the sanitizers' shadow memory does not fit under ulimit -v";
#endif
  TempDir dir;
  const std::string lines = largestBoundaryText();
  for (int i = 0; i < 200; ++i)
    writeFile(dir / ("in/D" + std::to_string(i % 4) + "/L" + std::to_string(i) + ".LNA"), lines);
  const std::string whole = converted("L.LNA", lines, "L.LNB");
  const std::string command = "ulimit -v 4000000 && exec " + ascProgram() + " import -q --force -r -j 1024 in";
  for (int run = 0; run < 3; ++run) {
    ProcessRun r = runProcess({"/bin/bash", "-c", command}, dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.substr(0, 1000), "");
    EXPECT_NE(r.out.find("200 converted, 0 skipped, 0 failed"), std::string::npos) << r.out;
  }
  int outputs = 0;
  for (const auto& [name, bytes] : treeFiles(dir / "in"))
    if (name.ends_with(".LNB")) outputs += bytes == whole ? 1 : 0;
  EXPECT_EQ(outputs, 200);
}

// A limit on the size of a file (ulimit -f): the output that would pass it
// fails with the reason and leaves nothing, the others convert, and the run
// ends with 1 instead of being killed by the signal.
TEST(Batch, FileSizeLimitFailsTheFileThatReachesIt) {
  TempDir dir;
  writeFile(dir / "in/BIG.LNA", largestBoundaryText());
  writeFile(dir / "in/GOOD.PTA", kSheet);
  const std::string command = "ulimit -f 40 && exec " + ascProgram() + " import -q -j " + testJobs() + " in";
  ProcessRun run = runProcess({"/bin/bash", "-c", command}, dir.path);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, "asc import: in/BIG.LNA: cannot write the output: File too large\n");
  EXPECT_NE(run.out.find("1 converted, 0 skipped, 1 failed"), std::string::npos) << run.out;
  auto files = treeFiles(dir / "in");
  EXPECT_EQ(files.size(), 3u);  // the two inputs and GOOD.PTB: no temporary left
  EXPECT_TRUE(files["GOOD.PTB"] == converted("GOOD.PTA", kSheet, "GOOD.PTB"));
}

// The threads of this process, as the kernel counts them.
int threadsOfThisProcess() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// The pool itself: never more threads than indices, and whatever a work
// throws comes out of finish() on the caller after every other index is
// done, with threads and on the caller alike.
TEST(Batch, PoolStartsNoMoreThreadsThanIndicesAndCarriesWhatAWorkThrows) {
  std::atomic<bool> stop{false};
  {
    [[maybe_unused]] const int before = threadsOfThisProcess();
    WorkerPool pool(64, stop);
    std::mutex m;
    std::set<std::thread::id> threads;
    std::set<std::size_t> numbers;
    pool.start(3, [&](std::size_t t, std::size_t) {
      std::lock_guard<std::mutex> lock(m);
      threads.insert(std::this_thread::get_id());
      numbers.insert(t);
    });
    pool.finish();
#ifndef ASC_SANITIZED  // a sanitizer starts threads of its own
    EXPECT_LE(threadsOfThisProcess() - before, 3);
#endif
    EXPECT_LE(threads.size(), 3u);
    EXPECT_LE(*numbers.rbegin(), 2u);
  }
  for (int jobs : {1, 4}) {
    SCOPED_TRACE(jobs);
    WorkerPool pool(jobs, stop);
    std::vector<std::atomic<int>> done(40);
    pool.start(done.size(), [&](std::size_t, std::size_t i) {
      ++done[i];
      if (i == 5) throw std::runtime_error("index 5");
      if (i == 7) throw std::bad_alloc();
    });
    int thrown = 0;
    try {
      pool.finish();
    } catch (const std::runtime_error&) {
      ++thrown;
    } catch (const std::bad_alloc&) {
      ++thrown;
    }
    EXPECT_EQ(thrown, 1);
    for (const auto& d : done) EXPECT_EQ(d.load(), 1);
    // The next list runs as usual, and throws nothing.
    pool.start(done.size(), [&](std::size_t, std::size_t i) { ++done[i]; });
    EXPECT_NO_THROW(pool.finish());
    for (const auto& d : done) EXPECT_EQ(d.load(), 2);
  }
  EXPECT_LE(WorkerPool::threadsFor(1024), 4 * WorkerPool::processors());
  EXPECT_GE(WorkerPool::threadsFor(1024), 1);
}

TEST(Batch, OutputTreeMirrorsTheInputsAndForceReplaces) {
  TempDir dir;
  writeFile(dir / "in/A.PTA", kSheet);
  writeFile(dir / "in/x/y/b.pta", kSheet);
  writeFile(dir / "in/x/ROADS.LNA", kRoads);
  writeFile(dir / "other/C.PTA", kSheet);
  ProcessRun run = asc(dir.path, {"import", "-r", "-o", "out", "in", "./other/C.PTA",
                                  "../" + fs::path(dir.path).filename().string() + "/in/A.PTA"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::string good = converted("A.PTA", kSheet, "A.PTB");
  auto out = treeFiles(dir / "out");
  std::map<std::string, std::string> expected = {{"in/A.PTB", good},
                                                 {"in/x/y/b.PTB", good},
                                                 {"in/x/ROADS.LNB", converted("R.LNA", kRoads, "R.LNB")},
                                                 {"other/C.PTB", good}};
  // The third argument names in/A.PTA again by another path: its output is
  // the one of the first (out/<dir>/in/A.PTB, nothing outside out).
  expected[fs::path(dir.path).filename().string() + "/in/A.PTB"] = good;
  EXPECT_EQ(out, expected);
  EXPECT_FALSE(fs::exists(dir / "in/A.PTB"));

  // Without a directory argument's -r, only the files directly in it; an
  // existing output stays unless --force.
  writeFile(dir / "out/in/A.PTB", kOlder);
  run = asc(dir.path, {"import", "-o", "out", "in"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("0 converted, 1 skipped, 0 failed"), std::string::npos) << run.out;
  EXPECT_EQ(readFile(dir / "out/in/A.PTB"), kOlder);
  run = asc(dir.path, {"import", "--force", "-o", "out", "in"});
  EXPECT_NE(run.out.find("1 converted, 0 skipped, 0 failed"), std::string::npos) << run.out;
  EXPECT_TRUE(readFile(dir / "out/in/A.PTB") == good);

  // And back: export gives the text files the dialogue writes.
  run = asc(dir.path, {"export", "-r", "-o", "back", "out/in"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(treeFiles(dir / "back/out/in").size(), 3u);
}

// The progress bar is drawn on a terminal only, and -q silences it there.
TEST(Batch, ProgressBarOnATerminalOnly) {
  TempDir dir;
  for (int i = 0; i < 20; ++i) writeFile(dir / ("in/S" + std::to_string(i) + ".PTA"), kSheet);
  ProcessRun plain = runProcess({ascProgram(), "import", "in"}, dir.path);
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err, "");
  // script(1) runs the command on a terminal of its own.
  std::string command = ascProgram() + " import --force -j 2 in";
  ProcessRun terminal = runProcess({"/usr/bin/script", "-qec", command, "/dev/null"}, dir.path);
  EXPECT_EQ(terminal.status, 0);
  EXPECT_NE(terminal.out.find("/20 files, 0 failed, "), std::string::npos) << terminal.out;
  EXPECT_NE(terminal.out.find(" s left"), std::string::npos);
  ProcessRun quiet = runProcess({"/usr/bin/script", "-qec", command + " -q", "/dev/null"}, dir.path);
  EXPECT_EQ(quiet.out.find("files/s"), std::string::npos) << quiet.out;
  EXPECT_NE(quiet.out.find("20 converted, 0 skipped, 0 failed"), std::string::npos) << quiet.out;
}

TEST(Batch, AnOutputCheckWouldCallDamagedIsNotWritten) {
  // ascexport writes this file with asterisks for the values that do not fit
  // their columns; asc refuses it and names the first, next to a file it
  // converts.
  TempDir dir;
  writeFile(dir / "ZVALUES.PTB",
            readFile(ASC_EXPORT_GOLDEN_DIR "/z_values_and_fields_that_do_not_fit/before/ZVALUES.PTB"));
  writeFile(dir / "GOOD.PTB", readFile(ASC_EXPORT_GOLDEN_DIR "/typical_run/before/SHEET1.PTB"));
  ProcessRun run = asc(dir.path, {"export", "--report", "report.json", "ZVALUES.PTB", "GOOD.PTB"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("ZVALUES.PTB: the scale 12345678 does not fit its 7 columns in the .PTA\n"), std::string::npos)
      << run.err;
  auto report = nlohmann::json::parse(readFile(dir / "report.json"));
  ASSERT_EQ(report["failures"].size(), 1u);
  EXPECT_EQ(report["failures"][0]["file"], "ZVALUES.PTB");
  EXPECT_EQ(report["converted"], 1);
  EXPECT_FALSE(fs::exists(dir / "ZVALUES.PTA"));
  EXPECT_TRUE(fs::exists(dir / "GOOD.PTA"));
}

TEST(Batch, ImportWarnsOfATextFileThatMayBeCut) {
  // Cut inside its last line: no line end and no closing byte. It converts,
  // as the dialogue reads it, with the warning check gives.
  TempDir dir;
  writeFile(dir / "CUT.PTA", kSheet.substr(0, kSheet.find('\n', kSheet.find('\n') + 1) + 16));
  writeFile(dir / "WHOLE.PTA", kSheet);
  ProcessRun run = asc(dir.path, {"import", "CUT.PTA", "WHOLE.PTA"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "asc import: CUT.PTA: warning: line 3: the file ends inside this line; it may be cut\n");
  EXPECT_TRUE(std::filesystem::exists(dir / "CUT.PTB"));
}

TEST(Batch, UsageErrorsExitWithTwo) {
  TempDir dir;
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"import"}, {"import", "-j", "0", "x"}, {"import", "--units", "TOOLONG", "x"}, {"frobnicate"}, {}}) {
    args.insert(args.begin(), ascProgram());
    ProcessRun run = runProcess(args, dir.path);
    EXPECT_EQ(run.status, 2) << args.size() << run.err;
    EXPECT_FALSE(run.err.empty());
  }
  ProcessRun missing = asc(dir.path, {"import", "NOFILE.PTA"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("NOFILE.PTA: cannot open: No such file or directory"), std::string::npos);
}

// A large archive: full-size sheets in directories of 100 (15 of them).
void makeArchive(const std::string& root, int directories = 15) {
  std::string sheet = kHeader;
  for (int i = 0; i < 500; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, " 97%02d%05d 300%01d%05d %10.4f P%-7d\r\n", 1 + i % 6, i * 7 % 60000, i % 7,
                  i * 11 % 60000, i * 0.5, i);
    sheet += line;
  }
  for (int d = 0; d < directories; ++d)
    for (int f = 0; f < 100; ++f) writeFile(root + "/D" + std::to_string(d) + "/S" + std::to_string(f) + ".PTA", sheet);
}

// Every output is whole (the one bytes every input gives) and no temporary
// is left.
int checkOnlyWholeOutputs(const std::string& root, const std::string& whole) {
  int outputs = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string name = e.path().filename().string();
    EXPECT_NE(name.rfind(".asc-", 0), 0u) << "temporary left: " << e.path();
    if (e.path().extension() != ".PTB") continue;
    ++outputs;
    EXPECT_TRUE(readFile(e.path().string()) == whole) << "not whole: " << e.path();
  }
  return outputs;
}

void interruptMidBatch(int signal) {
  TempDir dir;
  makeArchive(dir / "archive");
  std::string whole = converted("S0.PTA", readFile(dir / "archive/D0/S0.PTA"), "S0.PTB");
  pid_t pid = startProcess({ascProgram(), "import", "-q", "-j", testJobs(), "-r", "archive"}, dir.path);
  // Once the first outputs are there, the batch is in the middle.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(dir / "archive/D0/S10.PTB") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  kill(pid, signal);
  int status = waitProcess(pid);
  EXPECT_EQ(status, 128 + signal);
  int outputs = checkOnlyWholeOutputs(dir / "archive", whole);
  EXPECT_GT(outputs, 0);
  EXPECT_LT(outputs, 1500) << "the batch ended before the signal; the test shows nothing";

  // A second run converts the rest and leaves the finished ones.
  ProcessRun rest = asc(dir.path, {"import", "-r", "archive"});
  EXPECT_EQ(rest.status, 0) << rest.err;
  EXPECT_NE(rest.out.find(std::to_string(1500 - outputs) + " converted, " + std::to_string(outputs) + " skipped"),
            std::string::npos)
      << rest.out;
  EXPECT_EQ(checkOnlyWholeOutputs(dir / "archive", whole), 1500);
}

// A full disk: the outputs that fit are whole, the others fail with the
// reason, and nothing half-written or temporary is left.
TEST(BatchInterrupted, FullDiskLeavesOnlyWholeFiles) {
  TempDir dir;
  std::string small = dir / "small";
  fs::create_directory(small);
  if (geteuid() != 0 || mount("asc-test", small.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "needs a small file system (mount as root)";
  struct Unmount {
    std::string path;
    ~Unmount() { umount(path.c_str()); }
  } unmount{small};
  makeArchive(dir / "archive", 1);
  std::string whole = converted("S0.PTA", readFile(dir / "archive/D0/S0.PTA"), "S0.PTB");
  ProcessRun run = asc(dir.path, {"import", "-r", "-o", small, "archive"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
  int outputs = checkOnlyWholeOutputs(small, whole);
  EXPECT_GT(outputs, 0);
  EXPECT_LT(outputs, 100);
}

TEST(BatchInterrupted, SigintLeavesOnlyWholeFiles) { interruptMidBatch(SIGINT); }
TEST(BatchInterrupted, SigtermLeavesOnlyWholeFiles) { interruptMidBatch(SIGTERM); }
TEST(BatchInterrupted, SigkillLeavesOnlyWholeFiles) { interruptMidBatch(SIGKILL); }

}  // namespace
