// Paired, interleaved whole-process timing of two commands: each round runs
// both once, one after the other (the order swapped every round), each
// started by fork and exec with no shell between, and takes the ratio of
// their processor times (user + system, from the child's resource usage)
// and of their wall times. Prints the median of the per-round ratios with
// the middle half and the extremes of their spread, and each side's own
// medians. One untimed round first.
//
//   asc_pairs ROUNDS [-p PREPARE] [-i STDIN] COMMAND... -- [-p PREPARE] [-i STDIN] COMMAND...
//
// PREPARE (a shell command, untimed) runs before every run of its side, in
// the current directory; STDIN is the command's standard input (default
// /dev/null); its standard output goes to /dev/null.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Side {
  std::string prepare;
  std::string input = "/dev/null";
  std::vector<char*> argv;
  std::vector<double> cpu, wall;  // seconds, one per timed round
};

struct Timing {
  double cpu = 0, wall = 0;
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool runOnce(const Side& side, Timing& timing) {
  if (!side.prepare.empty() && std::system(side.prepare.c_str()) != 0) {
    std::fprintf(stderr, "asc_pairs: the preparation failed: %s\n", side.prepare.c_str());
    return false;
  }
  double start = now();
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int in = open(side.input.c_str(), O_RDONLY);
    int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(126);
    close(in);
    close(out);
    execv(side.argv[0], side.argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  timing.wall = now() - start;
  timing.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "asc_pairs: %s exited with %d\n", side.argv[0], WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return false;
  }
  return true;
}

// The value at fraction q of the sorted values (nearest rank).
double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  std::size_t k = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  return v[k];
}

void report(const char* what, const std::vector<double>& v, double unit, const char* unitName) {
  std::printf("%s: median %.4g%s (middle half %.4g to %.4g, lowest %.4g, highest %.4g)\n", what,
              quantile(v, 0.5) * unit, unitName, quantile(v, 0.25) * unit, quantile(v, 0.75) * unit,
              quantile(v, 0.0) * unit, quantile(v, 1.0) * unit);
}

// Reads one side's options and command from argv[k]; stops after "--".
bool parseSide(int argc, char** argv, int& k, Side& side) {
  for (; k < argc; ++k) {
    if (std::strcmp(argv[k], "-p") == 0 && k + 1 < argc) {
      side.prepare = argv[++k];
    } else if (std::strcmp(argv[k], "-i") == 0 && k + 1 < argc) {
      side.input = argv[++k];
    } else {
      break;
    }
  }
  for (; k < argc && std::strcmp(argv[k], "--") != 0; ++k) side.argv.push_back(argv[k]);
  if (k < argc) ++k;
  side.argv.push_back(nullptr);
  return side.argv.size() > 1;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 0;
  Side a, b;
  int k = 2;
  if (rounds < 1 || !parseSide(argc, argv, k, a) || !parseSide(argc, argv, k, b) || k != argc) {
    std::fputs("usage: asc_pairs ROUNDS [-p PREPARE] [-i STDIN] COMMAND... -- [-p PREPARE] [-i STDIN] COMMAND...\n",
               stderr);
    return 2;
  }
  std::vector<double> cpuRatio, wallRatio;
  for (int round = 0; round <= rounds; ++round) {
    Timing ta, tb;
    bool ok = round % 2 == 0 ? runOnce(a, ta) && runOnce(b, tb) : runOnce(b, tb) && runOnce(a, ta);
    if (!ok) return 1;
    if (round == 0) continue;  // the untimed first round
    a.cpu.push_back(ta.cpu);
    a.wall.push_back(ta.wall);
    b.cpu.push_back(tb.cpu);
    b.wall.push_back(tb.wall);
    cpuRatio.push_back(tb.cpu > 0 ? ta.cpu / tb.cpu : 0);
    wallRatio.push_back(tb.wall > 0 ? ta.wall / tb.wall : 0);
  }
  std::printf("rounds: %d\n", rounds);
  report("first, cpu", a.cpu, 1e3, " ms");
  report("second, cpu", b.cpu, 1e3, " ms");
  report("first, wall", a.wall, 1e3, " ms");
  report("second, wall", b.wall, 1e3, " ms");
  report("cpu ratio", cpuRatio, 1, "");
  report("wall ratio", wallRatio, 1, "");
  return 0;
}
