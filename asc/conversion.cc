#include "asc/conversion.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

#include "formats/boundarytext.h"
#include "formats/loadedfile.h"

namespace {

Conversion failed(std::string reason) {
  Conversion c;
  c.reason = std::move(reason);
  return c;
}

Conversion converted(FileKind outputKind, long points, Bytes bytes) {
  Conversion c;
  c.ok = true;
  c.outputKind = outputKind;
  c.points = points;
  c.bytes = std::move(bytes);
  return c;
}

// A .PTA as its .PTB: the sheet the one reading projected, with the scale
// and units the answers give where the header gives none.
Conversion importPoints(LoadedFile& f, const SheetAnswers& answers) {
  const PointHeader& header = f.pointText->header;
  std::int32_t scale = header.scale > 0 ? header.scale : answers.scale;
  if (scale <= 0) return failed("the header gives no scale; give one with --scale");
  Units units = header.units != blankText<4>() ? header.units : answers.units;
  if (units == blankText<4>()) return failed("the header gives no units of Z; give them with --units");
  PointFile& file = *f.pointFile;
  file.sheet.scale = scale;
  setTitleUnits(file.title, units);
  return converted(FileKind::PointFile, file.sheet.pointCount, pointFileBytes(file.title, file.sheet, file.points));
}

Conversion exportPoints(const LoadedFile& f) {
  return converted(FileKind::PointText, f.pointText->count, pointTextBytes(*f.pointText));
}

Conversion writeBoundaries(const LoadedFile& f) {
  const BoundaryStore& store = f.boundary->store;
  if (f.kind == FileKind::BoundaryText)
    return converted(FileKind::BoundaryFile, store.pointCount, boundaryFileBytes(blankText<80>(), store));
  return converted(FileKind::BoundaryText, store.pointCount, boundaryTextBytes(store));
}

Conversion convertLoaded(LoadedFile& f, const SheetAnswers& answers) {
  switch (f.kind) {
    case FileKind::PointText:
      return importPoints(f, answers);
    case FileKind::PointFile:
      return exportPoints(f);
    case FileKind::BoundaryText:
    case FileKind::BoundaryFile:
      return writeBoundaries(f);
  }
  return failed("unknown kind");
}

// ---- The output held to check's verdict --------------------------------------
//
// asc writes no file check calls damaged. The formed output is loaded as
// check loads it; a damaged one is refused, naming the input's point and
// the value the output could not hold.

// A packed angle with its hemisphere, to the thousandth where it has one:
// 180°20'12.345"W.
std::string packedText(PackedAngle angle, AngleAxis axis) {
  const bool latitude = axis == AngleAxis::Latitude;
  const char hemisphere = latitude ? (angle < 0 ? 'S' : 'N') : (angle < 0 ? 'E' : 'W');
  const std::uint32_t m = angle < 0 ? 0u - static_cast<std::uint32_t>(angle) : static_cast<std::uint32_t>(angle);
  const std::uint32_t thousandths = m % 100000u;
  char buffer[48];
  if (thousandths % 1000u == 0)
    std::snprintf(buffer, sizeof buffer, "%u\u00b0%02u'%02u\"%c", m / 10000000u, m / 100000u % 100u,
                  thousandths / 1000u, hemisphere);
  else
    std::snprintf(buffer, sizeof buffer, "%u\u00b0%02u'%02u.%03u\"%c", m / 10000000u, m / 100000u % 100u,
                  thousandths / 1000u, thousandths % 1000u, hemisphere);
  return buffer;
}

std::string zText(float z) {
  if (std::isnan(z)) return "NaN";
  if (std::isinf(z)) return z < 0 ? "-infinity" : "infinity";
  // Whole numbers as a person writes them (1000000, not 1e+06), below a
  // billion; larger ones shortest.
  char buffer[64];
  auto format = std::fabs(z) < 1e9f ? std::chars_format::fixed : std::chars_format::general;
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, z, format).ptr);
}

std::string cornersText(const CornerSet& c) {
  return "south " + angleText(c.rows[SouthernLatitude], AngleAxis::Latitude) + ", north " +
         angleText(c.rows[NorthernLatitude], AngleAxis::Latitude) + ", west " +
         angleText(c.rows[WesternLongitude], AngleAxis::Longitude) + ", east " +
         angleText(c.rows[EasternLongitude], AngleAxis::Longitude);
}

// Line n (from 1) of a written text file, without its line end.
std::string_view textLine(ByteView bytes, int n) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::size_t start = 0;
  for (int line = 1; line < n && start != std::string_view::npos; ++line) {
    std::size_t feed = text.find('\n', start);
    start = feed == std::string_view::npos ? feed : feed + 1;
  }
  if (start == std::string_view::npos || start >= text.size()) return {};
  std::string_view line = text.substr(start, text.find('\n', start) - start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The first item of a written line that the writer filled with asterisks
// (a value too wide for its columns), or -1.
int itemWrittenAsAsterisks(std::string_view line, const FormatPlan& plan) {
  for (int k = 0; k < plan.items; ++k) {
    const PlanItem& item = plan.item[k];
    if (item.column + item.width > line.size()) continue;
    std::string_view field = line.substr(item.column, item.width);
    if (field.find_first_not_of('*') == std::string_view::npos) return k;
  }
  return -1;
}

// What a point holds, for the messages: as written (a text output) or as
// its version-2 output turns back (check's reading).
struct PointValues {
  PackedAngle longitude = 0, latitude = 0;
  bool hasZ = false;
  float z = 0;
};

std::string angleProblem(const PointValues& p, Damage damage) {
  switch (damage) {
    case Damage::LongitudeRange:
      return "longitude " + packedText(p.longitude, AngleAxis::Longitude) + " lies beyond 180 degrees";
    case Damage::LatitudeRange:
      return "latitude " + packedText(p.latitude, AngleAxis::Latitude) + " lies beyond 90 degrees";
    case Damage::AngleParts:
      if (checkPackedAngle(p.longitude, AngleAxis::Longitude) == Damage::AngleParts)
        return "longitude " + packedText(p.longitude, AngleAxis::Longitude) + " has minutes or seconds of 60 or more";
      return "latitude " + packedText(p.latitude, AngleAxis::Latitude) + " has minutes or seconds of 60 or more";
    case Damage::OutsideRange:
      return "longitude " + packedText(p.longitude, AngleAxis::Longitude) + ", latitude " +
             packedText(p.latitude, AngleAxis::Latitude) + " is outside the projection range";
    default:
      return "";
  }
}

// A point's line of a text output that does not read: the value written as
// asterisks, or a Z that is not a number.
std::string unreadableLine(FileKind outputKind, std::string_view line, const PointValues& p) {
  if (p.hasZ && !std::isfinite(p.z)) return std::isnan(p.z) ? "Z is NaN" : "Z is " + zText(p.z);
  const FormatPlan& plan =
      outputKind == FileKind::PointText ? kPointLineWritten.format().plan : kBoundaryLineWritten.format().plan;
  int k = itemWrittenAsAsterisks(line, plan);
  if (k < 0) return "";
  std::string columns = " does not fit its " + std::to_string(plan.item[k].width) + " columns in the " +
                        std::string(extensionOf(outputKind));
  // A .PTA line's items: longitude, latitude, Z; a .LNA line's: three of
  // the longitude, three of the latitude.
  bool pointLine = outputKind == FileKind::PointText;
  if (pointLine ? k == 0 : k < 3) return "longitude " + packedText(p.longitude, AngleAxis::Longitude) + columns;
  if (pointLine ? k == 1 : k < 6) return "latitude " + packedText(p.latitude, AngleAxis::Latitude) + columns;
  if (pointLine && k == 2) return "Z " + zText(p.z) + columns;
  return "";
}

// The input's index of the point a boundary text output writes as its
// n-th data line (from 0): skipped lines write none.
int writtenBoundaryPoint(const BoundaryStore& store, int n) {
  int first = 0;
  for (int k = 0; k < store.lineCount && k < kMaxLines; ++k) {
    int length = store.length[k];
    if (length > 0 && n < length) return first + n;
    if (length > 0) n -= length;
    first += length < 0 ? -length : length;
  }
  return -1;
}

// The index of the point an output's damage stands at, or -1 for the sheet
// or the file.
int damagedPoint(const LoadedFile& input, FileKind outputKind, const FileDamage& d) {
  switch (outputKind) {
    case FileKind::PointText:
      return d.where >= kFirstDataLine ? d.where - kFirstDataLine : -1;
    case FileKind::BoundaryText:
      return d.where >= kFirstDataLine ? writtenBoundaryPoint(input.boundary->store, d.where - kFirstDataLine) : -1;
    case FileKind::PointFile:
      return d.where == kPointsRecord || d.where == kLabelsRecord ? static_cast<int>(d.count) : -1;
    case FileKind::BoundaryFile:
      return d.where == kBoundaryPointsRecord ? static_cast<int>(d.count) : -1;
  }
  return -1;
}

PointValues pointValues(const LoadedFile& input, const LoadedFile& output, int i, Damage damage) {
  PointValues p;
  if (isPointKind(input.kind)) {
    // A text output holds what was written; a version-2 output what check
    // turns back from it (a point it cannot turn back: as written).
    const PointText& t =
        output.kind == FileKind::PointFile && damage != Damage::OutsideRange ? *output.pointText : *input.pointText;
    p = {t.longitude[i], t.latitude[i], true, t.z[i]};
  } else {
    const BoundaryStore& s = input.boundary->store;
    p = {s.longitude[i], s.latitude[i], false, 0};
  }
  return p;
}

// The sheet's part of a text output's header that does not read.
std::string unreadableHeader(const LoadedFile& input, ByteView written) {
  const PointHeader& header = input.pointText->header;
  const FormatPlan& plan = kPointHeaderWritten.format().plan;
  int k = itemWrittenAsAsterisks(textLine(written, kHeaderLine), plan);
  if (k < 0) return "";
  // The header's items: the scale, the units, then the corners.
  if (k == 0)
    return "the scale " + std::to_string(header.scale) + " does not fit its " + std::to_string(plan.item[0].width) +
           " columns in the " + std::string(extensionOf(FileKind::PointText));
  return "the corners (" + cornersText(header.corners) + ") do not fit the columns of the " +
         std::string(extensionOf(FileKind::PointText)) + "'s header line";
}

std::string sheetProblem(const LoadedFile& input, const LoadedFile& output, ByteView written, const FileDamage& d) {
  switch (d.damage) {
    case Damage::OutsideRange:
      return damageText(output.kind, d.damage, DamageOf::Sheet) + " (" + cornersText(input.pointText->header.corners) +
             ")";
    case Damage::AngleParts:
    case Damage::LatitudeRange:
    case Damage::LongitudeRange:
    case Damage::NotASheet:
      return "the corners (" + cornersText(input.pointText->header.corners) + "): " + damageText(output.kind, d.damage);
    case Damage::HeaderUnreadable:
      return unreadableHeader(input, written);
    default:
      return "";
  }
}

// Why the output, damaged, is refused: in the input's terms where its
// damage has them, else check's message for the output.
std::string outputRefusal(const LoadedFile& input, const LoadedFile& output, ByteView written) {
  const FileDamage& d = output.firstDamage();
  std::string why;
  int i = damagedPoint(input, output.kind, d);
  int points = isPointKind(input.kind) ? input.pointText->count : input.boundary->store.pointCount;
  if (i >= 0 && i < points) {
    PointValues p = pointValues(input, output, i, d.damage);
    why = d.damage == Damage::LineUnreadable ? unreadableLine(output.kind, textLine(written, d.where), p)
                                             : angleProblem(p, d.damage);
    if (!why.empty()) return "point " + std::to_string(i + 1) + ": " + why;
  } else if (isPointKind(input.kind) && (d.where == kHeaderLine || d.where == kSheetRecord)) {
    why = sheetProblem(input, output, written, d);
    if (!why.empty()) return why;
  }
  return "the " + std::string(extensionOf(output.kind)) +
         " it converts to would be damaged: " + describeDamage(output.kind, d);
}

}  // namespace

Conversion convertFile(FileKind kind, ByteView input, const SheetAnswers& answers) {
  LoadedFile f = loadDataFile(kind, input);
  // A damaged file is refused with the message every tool gives for it.
  if (f.damaged()) return failed(describeDamage(kind, f.firstDamage()));
  Conversion c = convertLoaded(f, answers);
  if (!c.ok) return c;
  LoadedFile written = loadDataFile(c.outputKind, c.bytes);
  if (written.damaged()) return failed(outputRefusal(f, written, c.bytes));
  // A file that may be cut converts as the dialogue programs read it, with
  // the line check warns of.
  if (c.ok && !f.warnings.empty()) c.warning = placedMessage(kind, f.warnings.front());
  return c;
}
