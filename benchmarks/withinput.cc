// Runs a program with a file as its standard input and no shell in between:
//   asc_withinput FILE PROGRAM [ARGUMENTS]...
// hyperfine -N has no input redirection of its own; both sides of every
// comparison start through this, so its cost (one more exec of a small
// static program) is the same on both.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: asc_withinput FILE PROGRAM [ARGUMENTS]...\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0 || dup2(fd, 0) < 0) return 127;
  close(fd);
  int out = open("/dev/null", O_WRONLY);
  if (out >= 0) dup2(out, 1);
  execv(argv[2], argv + 2);
  return 127;
}
