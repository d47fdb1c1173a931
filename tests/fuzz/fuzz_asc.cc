// Fuzzing what asc does with a file's bytes: check's problems, info's facts
// and their JSON, the summary of the index and the report, the batch
// conversion (whatever it writes, check calls clean), the file's first bytes
// shown as a name, and the look a rerun takes at an existing output. Input:
// one selector byte, then the file; selector % 4: 0 .PTB, 1 .LNB, 2 .PTA,
// 3 .LNA (as the whole-file harness); bit 2 gives the scale and units answers.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "asc/archive.h"
#include "asc/conversion.h"
#include "asc/facts.h"
#include "asc/inputfile.h"
#include "asc/problems.h"
#include "asc/summary.h"
#include "common/shown.h"
#include "formats/boundarytext.h"
#include "formats/pointtext.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr FileKind kKinds[] = {FileKind::PointFile, FileKind::BoundaryFile, FileKind::PointText,
                                        FileKind::BoundaryText};
  InputFile file;
  file.path = "FUZZ";
  file.known = true;
  file.opened = true;
  FileKind kind = kKinds[data[0] % 4];
  ByteView bytes(data + 1, size - 1);
  file.loaded = loadDataFile(kind, bytes);
  std::vector<Problem> problems = fileProblems(file);
  std::string facts = fileFacts(file).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  // The summary's verdict is check's, and a footprint is a box on the globe.
  FileSummary summary = summarize(file);
  if ((summary.verdict == Verdict::Clean) != summary.problems.empty()) __builtin_trap();
  const Footprint& f = summary.footprint;
  if (summary.hasFootprint && !(f.south >= -90 && f.south <= f.north && f.north <= 90 && f.west >= -180 &&
                                f.west <= 180 && f.east >= -180 && f.east <= 180))
    __builtin_trap();
  SheetAnswers answers;
  if ((data[0] & 4) != 0) {
    answers.scale = 24000;
    answers.units = {'F', 'E', 'E', 'T'};
  }
  Conversion c = convertFile(kind, bytes, answers);
  // A damaged file is refused with its first damage; whatever asc writes,
  // check calls clean (a clean file whose output could not be is refused).
  bool clean = !anyDamage(problems);
  if (!clean && (c.ok || c.reason != describeDamage(kind, file.loaded.firstDamage()))) __builtin_trap();
  if (c.ok && loadDataFile(c.outputKind, c.bytes).damaged()) __builtin_trap();
  if (!c.ok && c.reason.empty()) __builtin_trap();
  // A clean file is refused only when the writer's own output of it is damaged.
  if (clean && !c.ok && kind != FileKind::PointText) {
    const LoadedFile& loaded = file.loaded;
    Bytes plain = kind == FileKind::PointFile      ? pointTextBytes(*loaded.pointText)
                  : kind == FileKind::BoundaryFile ? boundaryTextBytes(loaded.boundary->store)
                                                   : boundaryFileBytes(blankText<80>(), loaded.boundary->store);
    if (!loadDataFile(convertedKind(kind), plain).damaged()) __builtin_trap();
  }
  // The file's first bytes as a name: shown on one line as valid UTF-8 (the
  // JSON writer throws on anything else).
  std::string name = shownName(std::string_view(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 64)));
  for (char ch : name)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) __builtin_trap();
  (void)nlohmann::json(name).dump();
  // Any bytes under an output's name are judged without harm, and what a
  // conversion writes is whole.
  (void)framedWhole(kind, bytes);
  if (c.ok && !framedWhole(c.outputKind, c.bytes)) __builtin_trap();
  return 0;
}
