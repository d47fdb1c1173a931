/*
 * Turns walk entries into InputFile records; one with a problem skips the reader, so known and
 * opened keep their false defaults and usable() fails.
 */
#include "asc/inspect.h"

ArchiveWalk inspectionWalk(const std::vector<std::string>& paths, bool recursive) {
  ArchiveWalk::Options options;
  options.kinds = kAllKinds;
  options.recursive = recursive;
  options.checkFileArguments = false;
  options.namesOutputs = false;
  return ArchiveWalk(paths, options);
}

InputFile readWalked(const BatchFile& file) {
  if (file.problem.empty()) return readDataFile(file.input);
  InputFile f;
  f.path = file.input;
  f.reason = file.problem;
  return f;
}
