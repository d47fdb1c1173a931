#include "asc/facts.h"

#include <algorithm>
#include <memory>

#include "formats/sheet.h"

using Json = nlohmann::ordered_json;

namespace {

std::string unitsText(const Units& units) { return std::string(units.data(), units.size()); }

Json dmsJson(const DmsAngle& a) { return {{"degrees", a.degrees}, {"minutes", a.minutes}, {"seconds", a.seconds}}; }

Json cornersJson(const CornerSet& c) {
  return {{"south", dmsJson(c.rows[SouthernLatitude])},
          {"north", dmsJson(c.rows[NorthernLatitude])},
          {"west", dmsJson(c.rows[WesternLongitude])},
          {"east", dmsJson(c.rows[EasternLongitude])}};
}

// The sheet facts of an observed point file, in either form.
// corners: none when they cannot be turned back.
void addSheet(Json& j, std::int32_t scale, const Units& units, const CornerSet* corners, const SheetValues& sheet,
              bool projected) {
  j["scale"] = scale;
  j["units"] = unitsText(units);
  if (corners != nullptr) j["corners"] = cornersJson(*corners);
  if (!projected) return;
  j["centralMeridian"] = sheet.centralMeridian * DegreesPerRadian;
  j["extent"] = {{"xmin", sheet.xmin}, {"xmax", sheet.xmax}, {"ymin", sheet.ymin}, {"ymax", sheet.ymax}};
  if (sheet.pointCount > 0) j["z"] = {{"min", sheet.zmin}, {"max", sheet.zmax}};
}

void addLines(Json& j, const BoundaryStore& store) {
  // A negative count, which the programs take as none, shows as 0.
  j["points"] = std::max<int>(store.pointCount, 0);
  j["lines"] = std::max<int>(store.lineCount, 0);
  Json lengths = Json::array();
  for (int i = 0; i < store.lineCount && i < kMaxLines; ++i) lengths.push_back(store.length[i]);
  j["lineLengths"] = lengths;
}

Json pointTextInfo(const PointText& text) {
  Json j;
  auto points = std::make_unique<PointStore>();
  SheetValues sheet;
  sheet.scale = text.header.scale;
  bool projected = computeSheet(text.header.corners, sheet) && projectPoints(text, sheet, *points) < 0;
  // The writer forms the extent from the corners, as the .PTB would hold it.
  if (projected) pointFileBytes(blankText<80>(), sheet, *points);
  addSheet(j, text.header.scale, text.header.units, &text.header.corners, sheet, projected);
  j["points"] = text.count;
  return j;
}

Json pointFileInfo(const PointFile& file) {
  Json j;
  auto text = std::make_unique<PointText>();
  FileDamage damage = unprojectPoints(file, *text);
  Units units;
  for (std::size_t i = 0; i < units.size(); ++i) units[i] = file.title[kUnitsWordOffset + i];
  bool cornersKnown = !damage || damage.where != 3;
  addSheet(j, file.sheet.scale, units, cornersKnown ? &text->header.corners : nullptr, file.sheet, true);
  j["points"] = file.sheet.pointCount < 0 ? 0 : file.sheet.pointCount;
  return j;
}

}  // namespace

Json fileFacts(const LoadedFile& f) {
  Json j;
  j["file"] = f.path;
  if (!f.known || !f.opened) {
    j["error"] = f.reason;
    return j;
  }
  j["kind"] = kindName(f.kind);
  j["bytes"] = f.size;
  if (f.damage) {
    j["damage"] = describeDamage(f.kind, f.damage);
    return j;
  }
  Json facts;
  switch (f.kind) {
    case FileKind::PointText:
      facts = pointTextInfo(*f.pointText);
      facts["records"] = f.textLines;
      break;
    case FileKind::BoundaryText:
      addLines(facts, *f.boundaryText);
      facts["records"] = f.textLines;
      break;
    case FileKind::PointFile:
      facts = pointFileInfo(*f.pointFile);
      facts["records"] = 5;
      break;
    case FileKind::BoundaryFile:
      addLines(facts, f.boundaryFile->store);
      facts["records"] = 6;
      break;
  }
  j.update(facts);
  return j;
}
