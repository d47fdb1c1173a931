#include "asc/problems.h"

#include <cstring>
#include <memory>

#include "formats/sheet.h"

namespace {

// Every point of a text file outside the projection range, not only the first.
void checkPointRange(const PointText& text, std::vector<Problem>& problems) {
  SheetValues sheet;
  sheet.scale = text.header.scale;
  if (!computeSheet(text.header.corners, sheet)) {
    problems.push_back({1, "line 1: the sheet corners are outside the projection range"});
    return;
  }
  auto rest = std::make_unique<PointText>(text);
  auto points = std::make_unique<PointStore>();
  int first = 0;  // index in text of rest's point 0
  while (rest->count > 0) {
    int outside = projectPoints(*rest, sheet, *points);
    if (outside < 0) return;
    int line = first + outside + 2;
    problems.push_back({line, "line " + std::to_string(line) + ": the point is outside the projection range"});
    int skip = outside + 1;
    rest->count -= skip;
    for (int i = 0; i < rest->count; ++i) {
      rest->longitude[i] = rest->longitude[i + skip];
      rest->latitude[i] = rest->latitude[i + skip];
      rest->z[i] = rest->z[i + skip];
      rest->label[i] = rest->label[i + skip];
    }
    first += skip;
  }
}

// Every point of a version-2 file that cannot be turned back into angles.
void checkPointPositions(const PointFile& file, std::vector<Problem>& problems) {
  auto rest = std::make_unique<PointFile>(file);
  auto text = std::make_unique<PointText>();
  int first = 0;
  while (true) {
    FileDamage damage = unprojectPoints(*rest, *text);
    if (!damage) return;
    if (damage.where != 4) {  // a corner: nothing further can be turned back
      problems.push_back({damage.where, describeDamage(FileKind::PointFile, damage)});
      return;
    }
    int index = static_cast<int>(damage.count);
    damage.count += first;
    problems.push_back({4, describeDamage(FileKind::PointFile, damage)});
    int skip = index + 1;
    int count = rest->sheet.pointCount - skip;
    if (count <= 0) return;
    PointStore& p = rest->points;
    std::memmove(p.x, p.x + skip, sizeof(float) * static_cast<std::size_t>(count));
    std::memmove(p.y, p.y + skip, sizeof(float) * static_cast<std::size_t>(count));
    std::memmove(p.z, p.z + skip, sizeof(float) * static_cast<std::size_t>(count));
    std::memmove(p.label, p.label + skip, sizeof(Label) * static_cast<std::size_t>(count));
    rest->sheet.pointCount = static_cast<std::int16_t>(count);
    first += skip;
  }
}

}  // namespace

std::vector<Problem> fileProblems(const LoadedFile& f) {
  std::vector<Problem> problems;
  if (!f.known || !f.opened) {
    problems.push_back({0, f.reason});
    return problems;
  }
  bool dataLineDamage = f.damage.damage == Damage::LineUnreadable || f.damage.damage == Damage::TooManyPoints;
  if (f.damage && !(f.kind == FileKind::PointText && dataLineDamage)) {
    problems.push_back({f.damage.where, describeDamage(f.kind, f.damage)});
    return problems;
  }
  if (f.kind == FileKind::PointText) {
    // The lines read before a damaged line are checked as well.
    checkPointRange(*f.pointText, problems);
    if (f.damage) problems.push_back({f.damage.where, describeDamage(f.kind, f.damage)});
  }
  if (f.kind == FileKind::PointFile) checkPointPositions(*f.pointFile, problems);
  return problems;
}
