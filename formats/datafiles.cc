#include "formats/datafiles.h"

#include "formats/limits.h"

void writeVersionRecord(Runtime& rt, std::int16_t unit) { RecordWrite(rt, unit).put(kVersionText).end(); }

void writeTitleRecord(Runtime& rt, std::int16_t unit, const TitleBlock& title) {
  RecordWrite(rt, unit).put(title).end();
}

StatementResult readVersionRecord(Runtime& rt, std::int16_t unit, VersionText& version, Handles handles, Where where) {
  return RecordRead(rt, unit, handles, where).get(version).end();
}

StatementResult readTitleRecord(Runtime& rt, std::int16_t unit, TitleBlock& title, Handles handles, Where where) {
  return RecordRead(rt, unit, handles, where).get(title).end();
}

std::string_view extensionOf(FileKind kind) {
  switch (kind) {
    case FileKind::PointText:
      return kPointTextExtension;
    case FileKind::BoundaryText:
      return kBoundaryTextExtension;
    case FileKind::PointFile:
      return kPointFileExtension;
    case FileKind::BoundaryFile:
      return kBoundaryFileExtension;
  }
  return {};
}

namespace {

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool endsWithIgnoringCase(std::string_view name, std::string_view ending) {
  if (name.size() < ending.size()) return false;
  std::string_view tail = name.substr(name.size() - ending.size());
  for (std::size_t i = 0; i < ending.size(); ++i) {
    if (upperAscii(tail[i]) != ending[i]) return false;
  }
  return true;
}

// The records of each version-2 file, as messages name them.
const char* recordName(FileKind kind, int record) {
  static constexpr const char* pointRecords[] = {"version", "title", "sheet values", "points", "labels"};
  static constexpr const char* boundaryRecords[] = {"version",      "title",          "counts",
                                                    "line lengths", "reserved words", "points"};
  if (kind == FileKind::PointFile && record >= 1 && record <= 5) return pointRecords[record - 1];
  if (kind == FileKind::BoundaryFile && record >= 1 && record <= 6) return boundaryRecords[record - 1];
  return "record";
}

std::string place(FileKind kind, int where) {
  bool records = kind == FileKind::PointFile || kind == FileKind::BoundaryFile;
  if (where <= 0) return "file";
  if (!records) return "line " + std::to_string(where);
  return "record " + std::to_string(where) + " (" + recordName(kind, where) + ")";
}

std::string transferError(ErrorNumber error) {
  switch (error) {
    case kErrRecordShort:
      return "the record is shorter than its items";
    case kErrBadLengthByte:
      return "a length byte is damaged";
    case kErrReadFailed:
      return "the file could not be read";
    case kErrIntegerField:
      return "a field is not an integer";
    case kErrRealField:
      return "a field is not a number or out of range";
    case kErrFieldTooLong:
      return "a field is too long or out of range";
    case kErrRecordTooLong:
      return "the line is too long";
    default:
      return "unreadable (error " + std::to_string(error) + ")";
  }
}

}  // namespace

bool kindOfFileName(std::string_view name, FileKind& kind) {
  for (FileKind k : {FileKind::PointText, FileKind::BoundaryText, FileKind::PointFile, FileKind::BoundaryFile}) {
    if (endsWithIgnoringCase(name, extensionOf(k))) {
      kind = k;
      return true;
    }
  }
  return false;
}

std::string describeDamage(FileKind kind, const FileDamage& damage) {
  std::string at = place(kind, damage.where);
  bool text = kind == FileKind::PointText || kind == FileKind::BoundaryText;
  const char* points = kind == FileKind::PointText || kind == FileKind::PointFile ? "points" : "boundary points";
  int pointLimit = kind == FileKind::PointText || kind == FileKind::PointFile ? kMaxPoints : kMaxBoundaryPoints;
  switch (damage.damage) {
    case Damage::None:
      return "no damage";
    case Damage::NotRecordFile:
      return "not a version-2 file: it does not begin with the header byte";
    case Damage::RecordMissing:
      return at + ": the file ends before this record";
    case Damage::RecordDamaged:
      return at + ": " + transferError(damage.error);
    case Damage::TooManyPoints:
      if (text) return at + ": more than " + std::to_string(pointLimit) + " " + points + " in the file";
      return at + ": " + std::to_string(damage.count) + " " + points + ", more than the " + std::to_string(pointLimit) +
             " a file holds";
    case Damage::TooManyLines:
      if (text) return at + ": more than " + std::to_string(kMaxLines) + " lines in the file";
      return at + ": " + std::to_string(damage.count) + " lines, more than the " + std::to_string(kMaxLines) +
             " a file holds";
    case Damage::LinesPastPoints:
      return at + ": the lines own " + std::to_string(damage.count) + " points, more than the point count";
    case Damage::HeaderUnreadable: {
      const char* line = kind == FileKind::PointText ? "the header line" : "the title line";
      if (damage.error == kErrEndOfFile) return at + ": " + line + " is missing";
      return at + ": " + line + " does not read: " + transferError(damage.error);
    }
    case Damage::LineUnreadable:
      if (damage.error == 0) return at + ": an angle is out of range";
      return at + ": the data line does not read: " + transferError(damage.error);
    case Damage::OutsideRange:
      if (text) return at + ": the point is outside the projection range";
      if (damage.where == 3) return at + ": the sheet corners are outside the projection range";
      return at + ": point " + std::to_string(damage.count + 1) + " is outside the projection range";
  }
  return at + ": damaged";
}

FileDamage recordDamage(StatementResult result, int record) {
  if (result.outcome == Outcome::End) return {Damage::RecordMissing, record, kErrEndOfFile, 0};
  if (result.outcome == Outcome::Error) return {Damage::RecordDamaged, record, result.error, 0};
  return {};
}

std::unique_ptr<Runtime> memoryRuntime() {
  // Default-initialised, not value-initialised: the buffers are written
  // before they are read, and zeroing the whole state would cost more than
  // reading a small file.
  std::unique_ptr<Runtime> rt(new Runtime);
  startRuntime(*rt, -1, -1);
  return rt;
}
