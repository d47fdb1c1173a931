/*
 * Moves the version and title records that open a version-2 file in and out, by record statements
 * or straight on bytes, and holds the wording for damaged files. The outcome of a record read goes
 * through recordDamage, which makes it a FileDamage carrying the record number. describeDamage
 * later turns that value into one line of text, joining the place, the reason and, where a value
 * is at fault, the point number. No state is kept between calls, so the order of the records,
 * version before title, rests with the caller.
 */
#include "formats/datafiles.h"

#include "formats/limits.h"

void writeVersionRecord(Runtime& rt, std::int16_t unit) { RecordWrite(rt, unit).put(kVersionText).end(); }

// The block goes out whole, units of Z included, so setTitleUnits has to be called before this if
// the units are to change.
void writeTitleRecord(Runtime& rt, std::int16_t unit, const TitleBlock& title) {
  RecordWrite(rt, unit).put(title).end();
}

// Each record is begun where endFramedRecord left the one before, and the pointer returned is
// where the third record starts. Nothing here checks the space, so the caller's buffer must hold
// both records with their framing.
unsigned char* layOutVersionAndTitle(unsigned char* at, const TitleBlock& title) {
  FramedRecord version = beginFramedRecord(at, kVersionText.size());
  putFramedBytes(version, kVersionText.data(), kVersionText.size());
  FramedRecord titled = beginFramedRecord(endFramedRecord(version), title.size());
  putFramedBytes(titled, title.data(), title.size());
  return endFramedRecord(titled);
}

// Walks the records as a chain: each start comes from the end of the record before, and the first
// null makes the later ones null too. The fields of at are filled even on failure, so they may be
// used only after a true result.
bool findLaidOutOpening(ByteView bytes, std::size_t thirdLength, LaidOutOpening& at) {
  at.end = bytes.data() + bytes.size();
  // The first byte of the file is the header byte, so the version record begins one past it.
  at.version = bytes.data() + 1;
  at.title = laidOutRecordEnd(at.version, at.end, sizeof(VersionText));
  at.third = at.title != nullptr ? laidOutRecordEnd(at.title, at.end, sizeof(TitleBlock)) : nullptr;
  // The third record differs between the file kinds, hence the length given by the caller; for a
  // boundary file it is the 6 bytes of counts.
  at.next = at.third != nullptr ? laidOutRecordEnd(at.third, at.end, thirdLength) : nullptr;
  return at.next != nullptr;
}

// Needs an opening for which findLaidOutOpening returned true; after a failed search at.title can
// be null.
void copyVersionAndTitle(const LaidOutOpening& at, VersionText& version, TitleBlock& title) {
  copyLaidOutRecord(at.version, sizeof version, version.data());
  copyLaidOutRecord(at.title, sizeof title, title.data());
}

// Success means only that the characters were transferred. They are not compared with kVersionText
// here, so a caller has to do that itself before it relies on the version.
StatementResult readVersionRecord(const RecordSource& in, VersionText& version) {
  return RecordRead(in).get(version).end();
}

StatementResult readTitleRecord(const RecordSource& in, TitleBlock& title) { return RecordRead(in).get(title).end(); }

// The units are a slice of the title block, from kUnitsWordOffset on, not a record of their own.
// setTitleUnits is the inverse and leaves the other characters of the title as they were.
Units unitsOfTitle(const TitleBlock& title) {
  Units units;
  for (std::size_t i = 0; i < units.size(); ++i) units[i] = title[kUnitsWordOffset + i];
  return units;
}

void setTitleUnits(TitleBlock& title, const Units& units) {
  for (std::size_t i = 0; i < units.size(); ++i) title[kUnitsWordOffset + i] = units[i];
}

namespace {

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Only the name is raised to upper case, so the ending must already be in upper case: "a.lna"
// matches ".LNA", but an ending of ".lna" would match nothing.
bool endsWithIgnoringCase(std::string_view name, std::string_view ending) {
  // Without this test the unsigned subtraction below would wrap for a name shorter than the
  // ending, and substr would throw.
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
  // Records count from 1 and the arrays from 0, so record 3 of a boundary file takes
  // boundaryRecords[2], "counts". Text kinds and numbers out of range fall through to null, which
  // place allows for.
  if (kind == FileKind::PointFile && record >= kPointVersionRecord && record <= kLabelsRecord)
    return pointRecords[record - 1];
  if (kind == FileKind::BoundaryFile && record >= kBoundaryVersionRecord && record <= kBoundaryPointsRecord)
    return boundaryRecords[record - 1];
  return nullptr;
}

std::string place(FileKind kind, int where) {
  // Zero or less stands for damage that belongs to no single line or record.
  if (where <= 0) return "file";
  if (isTextKind(kind)) return "line " + std::to_string(where);
  const char* name = recordName(kind, where);
  return "record " + std::to_string(where) + (name != nullptr ? std::string(" (") + name + ")" : "");
}

// The records of a version-2 file that hold one item per point.
bool pointRecord(FileKind kind, int where) {
  if (kind == FileKind::PointFile) return where == kPointsRecord || where == kLabelsRecord;
  return kind == FileKind::BoundaryFile && where == kBoundaryPointsRecord;
}

// "record 6 (points): point 3" for one point of a version-2 record, else the place.
std::string placeOfValue(FileKind kind, const FileDamage& damage) {
  std::string at = place(kind, damage.where);
  // For these records count is the index of the point from 0, so a count of 2 is shown as point 3.
  if (pointRecord(kind, damage.where)) at += ": point " + std::to_string(damage.count + 1);
  return at;
}

// Whether a value damage lies in the units of Z (else in a label).
bool inUnits(FileKind kind, int where) { return isTextKind(kind) ? where == kHeaderLine : where == kPointTitleRecord; }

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
      // The number is kept in the text so that an error without wording of its own can still be
      // told apart.
      return "unreadable (error " + std::to_string(error) + ")";
  }
}

}  // namespace

// The first row of the table that matches decides; kind is left untouched when none does.
bool kindOfFileName(std::string_view name, FileKind& kind) {
  for (const KindFacts& k : kKindTable) {
    if (endsWithIgnoringCase(name, k.extension)) {
      kind = k.kind;
      return true;
    }
  }
  return false;
}

std::string extensionsText(KindSet kinds, std::string_view last, std::string_view between) {
  std::vector<std::string_view> names;
  for (const KindFacts& k : kKindTable)
    if ((kinds & kindBit(k.kind)) != 0) names.push_back(k.extension);
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The separator goes before a name, and the final one differs: with ", " between and " or "
    // last, three names read "A, B or C" and two read "A or B". An empty set gives an empty text.
    if (i > 0) text += i + 1 == names.size() ? last : between;
    text += names[i];
  }
  return text;
}

// Gives the reason alone, without place or count, for callers that have no FileDamage. The
// argument of matters only to OutsideRange and ControlCharacter, which can concern either the
// sheet or a single point.
std::string damageText(FileKind kind, Damage damage, DamageOf of) {
  const bool sheet = of == DamageOf::Sheet;
  switch (damage) {
    case Damage::TooManyPoints:
      if (isPointKind(kind)) return "more than " + std::to_string(kMaxPoints) + " points in the file";
      return "more than " + std::to_string(kMaxBoundaryPoints) + " boundary points in the file";
    case Damage::TooManyLines:
      return "more than " + std::to_string(kMaxLines) + " lines in the file";
    case Damage::OutsideRange:
      return sheet ? "the sheet corners are outside the projection range" : "the point is outside the projection range";
    case Damage::AngleParts:
      return "an angle has minutes or seconds of 60 or more";
    case Damage::LatitudeRange:
      return "a latitude lies beyond 90 degrees north or south";
    case Damage::LongitudeRange:
      return "a longitude lies beyond 180 degrees east or west";
    case Damage::NotASheet:
      return "the corners do not bound a sheet (south below north, west of east)";
    case Damage::ControlCharacter:
      return sheet ? "the units of Z hold a control character" : "the label holds a control character";
    case Damage::ZNotFinite:
      return "Z is not a finite number";
    case Damage::MixedSigns:
      return "an angle's degrees, minutes and seconds differ in sign";
    case Damage::TitleControl:
      return "a word of the title holds a control character";
    case Damage::CornersNotForward:
      return "the sheet corners turn back to angles the projection cannot take";
    case Damage::TurnsPast180:
      return "the point turns back to a longitude beyond 180 degrees east or west";
    case Damage::OutsideSheet:
      return "the point lies outside the sheet's corners";
    case Damage::OffWholeMetres:
      return "X or Y is not a whole number of metres";
    // Damage that makes sense only with its count or record, such as LinesPastPoints, is worded in
    // describeDamage and comes out here as the bare word.
    default:
      return "damaged";
  }
}

// The meaning of damage.count depends on the case: a total for too many points, a surplus for a
// padded record, an index from 0 for a point or a title word. A new kind of damage needs its own
// case here, or it ends at the last return.
std::string describeDamage(FileKind kind, const FileDamage& damage) {
  std::string at = place(kind, damage.where);
  bool text = isTextKind(kind);
  const char* points = isPointKind(kind) ? "points" : "boundary points";
  int pointLimit = isPointKind(kind) ? kMaxPoints : kMaxBoundaryPoints;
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
      // For a text file only the limit is named; for a version-2 file the count is quoted as well.
      if (text) return at + ": " + damageText(kind, damage.damage);
      return at + ": " + std::to_string(damage.count) + " " + points + ", more than the " + std::to_string(pointLimit) +
             " a file holds";
    case Damage::TooManyLines:
      if (text) return at + ": " + damageText(kind, damage.damage);
      return at + ": " + std::to_string(damage.count) + " lines, more than the " + std::to_string(kMaxLines) +
             " a file holds";
    case Damage::LinesPastPoints:
      return at + ": the lines own " + std::to_string(damage.count) + " points, more than the point count";
    case Damage::HeaderUnreadable: {
      const char* line = kind == FileKind::PointText ? "the header line" : "the title line";
      // The end of the file gets its own wording, since a missing line is not one that failed to
      // read.
      if (damage.error == kErrEndOfFile) return at + ": " + line + " is missing";
      return at + ": " + line + " does not read: " + transferError(damage.error);
    }
    case Damage::LineUnreadable:
      // An error of 0 means no transfer failed, so transferError would have nothing to name.
      if (damage.error == 0) return at + ": an angle is out of range";
      return at + ": the data line does not read: " + transferError(damage.error);
    case Damage::OutsideRange:
      // One damage value serves both the corners and the points, and the place tells them apart:
      // the header line or the sheet record means the corners.
      if (damage.where == (text ? kHeaderLine : kSheetRecord))
        return at + ": " + damageText(kind, damage.damage, DamageOf::Sheet);
      if (text) return at + ": " + damageText(kind, damage.damage);
      return at + ": point " + std::to_string(damage.count + 1) + " is outside the projection range";
    case Damage::AngleParts:
    case Damage::LatitudeRange:
    case Damage::LongitudeRange:
      return placeOfValue(kind, damage) + ": " + damageText(kind, damage.damage);
    case Damage::NotASheet:
      return at + ": " + damageText(kind, damage.damage);
    case Damage::ControlCharacter:
      // In the title record or the header line the character lies in the units of Z; anywhere else
      // it lies in a label, and a version-2 file then gets the point number too.
      if (inUnits(kind, damage.where)) return at + ": " + damageText(kind, damage.damage, DamageOf::Sheet);
      return placeOfValue(kind, damage) + ": " + damageText(kind, damage.damage);
    case Damage::ZNotFinite:
    case Damage::TurnsPast180:
    case Damage::OutsideSheet:
    case Damage::OffWholeMetres:
      return placeOfValue(kind, damage) + ": " + damageText(kind, damage.damage);
    case Damage::MixedSigns:
      return at + ": " + damageText(kind, damage.damage);
    case Damage::TitleControl:
      return at + ": word " + std::to_string(damage.count + 1) + " of the title holds a control character";
    case Damage::NotVersion2:
      return at + ": the record does not say \"" + std::string(kVersionText) + "\"";
    case Damage::CornersNotForward:
      return at + ": " + damageText(kind, damage.damage, DamageOf::Sheet);
    case Damage::EndMarkMissing:
      return "the end mark after the last record is missing; the file may be cut";
    case Damage::BytesAfterEnd:
      return std::to_string(damage.count) + (damage.count == 1 ? " byte follows" : " bytes follow") + " the end mark";
    case Damage::RecordsAfterLast:
      return at + ": the file goes on after its last record";
    case Damage::RecordPadded:
      return at + ": the record holds " + std::to_string(damage.count) + " bytes more than its items";
    case Damage::NegativeCount:
      return at + ": the point count is " + std::to_string(damage.count) + ", yet points are stored";
    case Damage::EndsInsideLine:
      return "the file ends inside this line; it may be cut";
    case Damage::ExtentDiffers:
      return at + ": the extent is not the one the corners give";
    case Damage::ZRangeDiffers:
      return at + ": the Z range is not the one the points give";
  }
  return at + ": damaged";
}

// The default FileDamage returned at the end means no damage, and tests false in a caller's
// condition. An end of file becomes RecordMissing, whereas an error keeps its number for
// transferError to put into words.
FileDamage recordDamage(StatementResult result, int record) {
  if (result.outcome == Outcome::End) return {Damage::RecordMissing, record, kErrEndOfFile, 0};
  if (result.outcome == Outcome::Error) return {Damage::RecordDamaged, record, result.error, 0};
  return {};
}
