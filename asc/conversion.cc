#include "asc/conversion.h"

#include <memory>
#include <utility>

#include "formats/boundaryfile.h"
#include "formats/boundarytext.h"
#include "formats/pointfile.h"
#include "formats/pointtext.h"
#include "formats/sheet.h"

namespace {

// A store for one conversion. Default-initialised: each reader sets what it
// fills and each writer reads no further, so zeroing it first would only
// cost time.
template <typename Store>
std::unique_ptr<Store> fresh() {
  return std::unique_ptr<Store>(new Store);
}

Conversion failed(std::string reason) {
  Conversion c;
  c.reason = std::move(reason);
  return c;
}

Conversion converted(FileKind outputKind, long points, Bytes bytes, int lostFields = 0) {
  Conversion c;
  c.ok = true;
  c.outputKind = outputKind;
  c.points = points;
  c.lostFields = lostFields;
  c.bytes = std::move(bytes);
  return c;
}

Conversion importPoints(ByteView input, const SheetAnswers& answers) {
  auto text = fresh<PointText>();
  FileDamage damage = readPointText(input, *text);
  if (damage && damage.damage != Damage::LineUnreadable && damage.damage != Damage::TooManyPoints)
    return failed(describeDamage(FileKind::PointText, damage));
  PointHeader& header = text->header;
  std::int32_t scale = header.scale > 0 ? header.scale : answers.scale;
  if (scale <= 0) return failed("the header gives no scale; give one with --scale");
  Units units = header.units != blankText<4>() ? header.units : answers.units;
  if (units == blankText<4>()) return failed("the header gives no units of Z; give them with --units");

  auto points = fresh<PointStore>();
  SheetValues sheet;
  sheet.scale = scale;
  if (!computeSheet(header.corners, sheet)) return failed("line 1: the sheet corners are outside the projection range");
  // The importer projects each line as it reads it, so a point outside the
  // range among the lines read comes before a later unreadable line.
  int outside = projectPoints(*text, sheet, *points);
  if (outside >= 0)
    return failed("line " + std::to_string(outside + 2) + ": the point is outside the projection range");
  if (damage) return failed(describeDamage(FileKind::PointText, damage));

  TitleBlock title = blankText<80>();
  for (std::size_t i = 0; i < units.size(); ++i) title[kUnitsWordOffset + i] = units[i];
  return converted(FileKind::PointFile, sheet.pointCount, pointFileBytes(title, sheet, *points));
}

Conversion importBoundaries(ByteView input) {
  auto store = fresh<BoundaryStore>();
  FileDamage damage = readBoundaryText(input, *store);
  if (damage) return failed(describeDamage(FileKind::BoundaryText, damage));
  return converted(FileKind::BoundaryFile, store->pointCount, boundaryFileBytes(blankText<80>(), *store));
}

Conversion exportPoints(ByteView input) {
  auto file = fresh<PointFile>();
  FileDamage damage = readPointFile(input, *file);
  if (damage) return failed(describeDamage(FileKind::PointFile, damage));
  auto text = fresh<PointText>();
  damage = unprojectPoints(*file, *text);
  if (damage) return failed(describeDamage(FileKind::PointFile, damage));
  int lost = 0;
  Bytes bytes = pointTextBytes(*text, &lost);
  return converted(FileKind::PointText, text->count, std::move(bytes), lost);
}

Conversion exportBoundaries(ByteView input) {
  auto file = fresh<BoundaryFile>();
  FileDamage damage = readBoundaryFile(input, *file);
  if (damage) return failed(describeDamage(FileKind::BoundaryFile, damage));
  int lost = 0;
  Bytes bytes = boundaryTextBytes(file->store, &lost);
  return converted(FileKind::BoundaryText, file->store.pointCount, std::move(bytes), lost);
}

}  // namespace

FileKind convertedKind(FileKind kind) {
  switch (kind) {
    case FileKind::PointText:
      return FileKind::PointFile;
    case FileKind::BoundaryText:
      return FileKind::BoundaryFile;
    case FileKind::PointFile:
      return FileKind::PointText;
    case FileKind::BoundaryFile:
      return FileKind::BoundaryText;
  }
  return kind;
}

bool isTextKind(FileKind kind) { return kind == FileKind::PointText || kind == FileKind::BoundaryText; }

Conversion convertFile(FileKind kind, ByteView input, const SheetAnswers& answers) {
  switch (kind) {
    case FileKind::PointText:
      return importPoints(input, answers);
    case FileKind::BoundaryText:
      return importBoundaries(input);
    case FileKind::PointFile:
      return exportPoints(input);
    case FileKind::BoundaryFile:
      return exportBoundaries(input);
  }
  return failed("unknown kind");
}
