#include "common/runtime.h"

#include <cstdio>

namespace {

// "dir/file.cc" of a source path, so that reports do not depend on where the
// tree was built.
const char* shortSourcePath(const char* path) {
  const char* last = nullptr;
  const char* before = nullptr;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/') {
      before = last;
      last = p;
    }
  }
  return before != nullptr ? before + 1 : path;
}

}  // namespace

void startRuntime(Runtime& rt, int inFd, int outFd) {
  hostAttachReader(rt.console.in, inFd);
  hostAttachWriter(rt.console.out, outFd);
  rt.console.echo = !hostIsTerminal(inFd);
  rt.console.lost = false;
  rt.console.lines = LineState{};
  rt.console.screen = Screen::AtLineStart;
  resetUnits(rt.units);
}

void stopWithFailure(Runtime& rt, ErrorNumber number, const char* unitName, Where where) {
  ErrorClass cls = classOfError(number);
  char report[512];
  int n;
  if (unitName != nullptr) {
    n = std::snprintf(report, sizeof report, "\r\n? Error: %s error in file %s\r\n  Error Code%5d",
                      errorClassText(cls), unitName, static_cast<int>(number));
  } else {
    n = std::snprintf(report, sizeof report, "\r\n? Error: Operation error in runtime\r\n  Error Code%5d",
                      static_cast<int>(number));
  }
  if (cls != ClassNone && n > 0 && n < static_cast<int>(sizeof report)) {
    n += std::snprintf(report + n, sizeof report - static_cast<std::size_t>(n), ", Status  %04X",
                       static_cast<unsigned>(cls));
  }
  if (n > 0 && n < static_cast<int>(sizeof report)) {
    n += std::snprintf(report + n, sizeof report - static_cast<std::size_t>(n), "\r\n  At %s line %d\r\n",
                       shortSourcePath(where.file), where.line);
  }
  if (n > static_cast<int>(sizeof report) - 1) n = static_cast<int>(sizeof report) - 1;
  consoleWriteRaw(rt.console, report, static_cast<std::size_t>(n));
  rt.console.screen = Screen::AtLineStart;
  throw RunStopped{1};
}

void stopConsoleLost(Runtime& rt) {
  rt.console.lost = true;
  throw RunStopped{1};
}

int finishRuntime(Runtime& rt, int status) {
  status = closeAllUnits(rt, status);
  if (!consoleClose(rt.console) && status == 0) status = 1;
  hostReleaseReader(rt.console.in);
  hostReleaseWriter(rt.console.out);
  return status;
}
