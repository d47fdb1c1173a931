/*
 * Runs programs as child processes for the tests and gives them scratch directories that are
 * removed with their owner. A waited run passes its input, output and errors through files in a
 * scratch directory of its own, so a child can write any amount while the parent only polls for
 * its end. The output is read back once the child has ended.
 */
#include "tests/asc/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The pointers borrow the strings of argv, which must outlive the result; the closing null is the
// end mark execv needs.
std::vector<char*> argvOf(const std::vector<std::string>& argv) {
  std::vector<char*> v;
  for (const std::string& a : argv) v.push_back(const_cast<char*>(a.c_str()));
  v.push_back(nullptr);
  return v;
}

// A child killed by SIGABRT (6) gives 134, one that exits with 2 gives 2.
int statusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

}  // namespace

ProcessRun runProcess(const std::vector<std::string>& argv, const std::string& dir, const std::string& input,
                      bool asNobody, int secondsLimit) {
  TempDir io;
  writeFile(io / "in", input);
  std::vector<char*> args = argvOf(argv);
  pid_t pid = fork();
  if (pid == 0) {
    // The files are opened before chdir and before the change of user, so their paths and
    // permissions are those of the caller.
    int in = open((io / "in").c_str(), O_RDONLY);
    int out = open((io / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int err = open((io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(125);
    if (chdir(dir.c_str()) != 0) _exit(125);
    // The group goes first: once the user is no longer root, setgid would be refused.
    if (asNobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
    execv(args[0], args.data());
    _exit(127);
  }
  ProcessRun run;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(secondsLimit);
  int raw = 0;
  while (waitpid(pid, &raw, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Reaps the killed child so that no zombie stays; out and err remain empty after a timeout.
      waitpid(pid, &raw, 0);
      run.status = -1;
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  run.status = statusOf(raw);
  run.out = readFile(io / "out");
  run.err = readFile(io / "err");
  return run;
}

pid_t startProcess(const std::vector<std::string>& argv, const std::string& dir) {
  std::vector<char*> args = argvOf(argv);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(125);
    if (chdir(dir.c_str()) != 0) _exit(125);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

int waitProcess(pid_t pid) {
  int raw = 0;
  waitpid(pid, &raw, 0);
  return statusOf(raw);
}

std::string ascProgram() { return ASC_PATH; }

std::string testJobs() {
  const char* jobs = std::getenv("ASC_TEST_JOBS");
  return jobs != nullptr && *jobs != '\0' ? jobs : "4";
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "asc-test-XXXXXX").string();
  // mkdtemp replaces the six X in place, so pattern then holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

namespace {

// Directories a test made unreadable must be reachable again to be removed.
void makeReachable(const fs::path& dir) {
  std::error_code ec;
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
  // Links are skipped because is_directory follows them, and permissions outside the tree would
  // change.
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_directory(ec) && !e.is_symlink(ec)) makeReachable(e.path());
}

}  // namespace

TempDir::~TempDir() {
  makeReachable(path);
  std::error_code ec;
  fs::remove_all(path, ec);
}

// A file that cannot be opened reads as empty, just like an empty one.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::map<std::string, std::string> treeFiles(const std::string& root) {
  std::map<std::string, std::string> files;
  // The walk does not enter linked directories, but a link to a regular file counts as one.
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = readFile(e.path().string());
  return files;
}
