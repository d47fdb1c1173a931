/*
 * Builds the JSON facts of one input file, with fields in the order they are added. fileFacts
 * leaves early for an unusable file, with a name and an error, and for a damaged one, with its
 * first damage and any warnings. Only a file past both tests reaches addSheet or addLines, which
 * dereference the loaded stores without testing them. The helpers append to the caller's object,
 * so moving a call moves its fields in the output.
 */
#include "asc/facts.h"

#include <algorithm>
#include <string_view>

#include "common/floatdecimal.h"
#include "common/shown.h"

using Json = nlohmann::ordered_json;

namespace {

// JSON text must be UTF-8, so the Latin-1 bytes are converted; padding blanks are kept.
std::string unitsText(const Units& units) { return latin1ToUtf8(std::string_view(units.data(), units.size())); }

Json dmsJson(const DmsAngle& a) { return {{"degrees", a.degrees}, {"minutes", a.minutes}, {"seconds", a.seconds}}; }

Json cornersJson(const CornerSet& c) {
  return {{"south", dmsJson(c.rows[SouthernLatitude])},
          {"north", dmsJson(c.rows[NorthernLatitude])},
          {"west", dmsJson(c.rows[WesternLongitude])},
          {"east", dmsJson(c.rows[EasternLongitude])}};
}

// The sheet facts of a clean observed point file, in either form: a .PTA's
// are those its .PTB will hold.
void addSheet(Json& j, const LoadedFile& f) {
  const PointText& text = *f.pointText;
  const SheetValues& sheet = f.pointFile->sheet;
  j["scale"] = text.header.scale;
  j["units"] = unitsText(text.header.units);
  j["corners"] = cornersJson(text.header.corners);
  // Held in radians and given here in decimal degrees, unlike the corners, which keep degrees,
  // minutes and seconds.
  j["centralMeridian"] = sheet.centralMeridian * DegreesPerRadian;
  j["extent"] = {{"xmin", sheet.xmin}, {"xmax", sheet.xmax}, {"ymin", sheet.ymin}, {"ymax", sheet.ymax}};
  // A sheet without points has no lowest or highest Z, so the field is left out.
  if (text.count > 0) j["z"] = {{"min", shortestDecimal(sheet.zmin)}, {"max", shortestDecimal(sheet.zmax)}};
  j["points"] = text.count;
}

void addLines(Json& j, const BoundaryStore& store) {
  // A negative count, which the programs take as none, shows as 0.
  j["points"] = std::max<int>(store.pointCount, 0);
  j["lines"] = std::max<int>(store.lineCount, 0);
  Json lengths = Json::array();
  // The limit keeps the index inside the store even if lineCount is larger. Signs are kept: a
  // negative length marks a line that conversion to text skips.
  for (int i = 0; i < store.lineCount && i < kMaxLines; ++i) lengths.push_back(store.length[i]);
  j["lineLengths"] = lengths;
}

// What check warns of, in its words with the place in front; none: no field.
void addWarnings(Json& j, const LoadedFile& f) {
  if (f.warnings.empty()) return;
  Json warnings = Json::array();
  for (const FileDamage& w : f.warnings) warnings.push_back(placedMessage(f.kind, w));
  j["warnings"] = warnings;
}

}  // namespace

Json fileFacts(const InputFile& f) {
  Json j;
  j["file"] = shownName(f.path);
  if (!f.usable()) {
    j["error"] = f.reason;
    return j;
  }
  const LoadedFile& loaded = f.loaded;
  j["kind"] = kindFacts(loaded.kind).jsonName;
  j["bytes"] = loaded.size;
  // Only the first damage is given here; the check command lists every problem.
  if (loaded.damaged()) {
    j["damage"] = describeDamage(loaded.kind, loaded.firstDamage());
    addWarnings(j, loaded);
    return j;
  }
  if (isPointKind(loaded.kind)) {
    addSheet(j, loaded);
  } else {
    addLines(j, loaded.boundary->store);
  }
  // For a text file this is the number of lines read; for a version-2 file it is a constant of its
  // kind, not measured from the bytes.
  j["records"] = isTextKind(loaded.kind)    ? f.textLines
                 : isPointKind(loaded.kind) ? kLabelsRecord
                                            : kBoundaryPointsRecord;
  addWarnings(j, loaded);
  return j;
}
