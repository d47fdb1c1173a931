// Running the programs under test as separate processes, in a directory of
// their own, and the scratch directories they run in.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

struct ProcessRun {
  int status = -1;  // exit status; 128 + signal when killed by one
  std::string out, err;
};

// Runs argv[0] with the arguments in dir, input on standard input; killed
// after the time limit. asNobody drops to the ordinary user nobody first.
ProcessRun runProcess(const std::vector<std::string>& argv, const std::string& dir, const std::string& input = "",
                      bool asNobody = false, int secondsLimit = 120);

// Starts argv in dir with its output thrown away; waitProcess gives its
// status as runProcess does.
pid_t startProcess(const std::vector<std::string>& argv, const std::string& dir);
int waitProcess(pid_t pid);

// The asc under test and the number of jobs a batch test asks for
// (ASC_TEST_JOBS, 4 when unset).
std::string ascProgram();
std::string testJobs();

// A fresh directory, removed with everything in it afterwards.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
// Every regular file under root by path relative to it, with its bytes.
std::map<std::string, std::string> treeFiles(const std::string& root);
