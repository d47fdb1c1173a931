// Fuzzing what asc does with a file's bytes: check's problems, info's facts
// and their JSON, and the batch conversion. Input: one selector byte, then
// the file. selector % 4: 0 .PTB, 1 .LNB, 2 .PTA, 3 .LNA (as the whole-file
// harness); bit 2 gives the scale and units answers.
#include <cstddef>
#include <cstdint>

#include "asc/conversion.h"
#include "asc/facts.h"
#include "asc/loadedfile.h"
#include "asc/problems.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr FileKind kKinds[] = {FileKind::PointFile, FileKind::BoundaryFile, FileKind::PointText,
                                        FileKind::BoundaryText};
  LoadedFile file;
  file.path = "FUZZ";
  file.known = true;
  file.kind = kKinds[data[0] % 4];
  ByteView bytes(data + 1, size - 1);
  loadBytes(file, bytes);
  std::vector<Problem> problems = fileProblems(file);
  std::string facts = fileFacts(file).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  bool boundary = file.kind == FileKind::BoundaryFile || file.kind == FileKind::BoundaryText;
  if (!file.damage && boundary && !problems.empty()) __builtin_trap();
  SheetAnswers answers;
  if ((data[0] & 4) != 0) {
    answers.scale = 24000;
    answers.units = {'F', 'E', 'E', 'T'};
  }
  Conversion c = convertFile(file.kind, bytes, answers);
  // A file check finds clean converts, unless it lacks the scale or units.
  if (problems.empty() && !c.ok && file.kind != FileKind::PointText) __builtin_trap();
  return 0;
}
