// Writing: features are gathered and checked as they come; the file is formed
// with the whole-file writers when the dataset closes, and only when nothing
// was refused.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "formats/boundarytext.h"
#include "formats/sheet.h"
#include "gdal/surveysheet.h"
#include "geometry/projection.h"

namespace {

constexpr const char* kRowOption[4] = {"SOUTH", "NORTH", "WEST", "EAST"};
constexpr const char* kRowField[4] = {"south", "north", "west", "east"};
constexpr const char* kNotMoved = "its coordinates cannot be transformed to the file's longitudes and latitudes";

// Why a formed text file is refused: values its columns cannot hold.
std::string lostValuesText(int lost) { return std::to_string(lost) + " values do not fit their text columns"; }

// A string field's value, when the feature has the field and it is set.
std::optional<std::string> stringField(OGRFeature* feature, const char* name) {
  int i = feature->GetFieldIndex(name);
  if (i < 0 || !feature->IsFieldSetAndNotNull(i)) return std::nullopt;
  return std::string(feature->GetFieldAsString(i));
}

template <std::size_t N>
void copyPadded(std::array<char, N>& into, const std::string& text) {
  into.fill(' ');
  std::memcpy(into.data(), text.data(), std::min(N, text.size()));
}

DmsAngle dmsOfMinutes(long minutes) {
  return DmsAngle{static_cast<std::int16_t>(minutes / 60), static_cast<std::int16_t>(minutes % 60), 0};
}

std::optional<double> realField(OGRFeature* feature, const char* name) {
  int i = feature->GetFieldIndex(name);
  if (i < 0 || !feature->IsFieldSetAndNotNull(i)) return std::nullopt;
  return feature->GetFieldAsDouble(i);
}

// What a sheet feature carries of its file's stored values: the central
// meridian, the Z range, and on the grid the polygon's four corners.
void carryStoredSheet(OGRFeature* feature, SheetChoice& choice, bool onGrid) {
  choice.centralMeridianEast = realField(feature, "central_meridian");
  choice.storedMeridian = realField(feature, "central_meridian_stored");
  if (auto z = realField(feature, "zmin")) choice.zmin = static_cast<float>(*z);
  if (auto z = realField(feature, "zmax")) choice.zmax = static_cast<float>(*z);
  std::array<float, 4> extent;
  int given = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    if (auto v = realField(feature, kExtentFields[k])) {
      extent[k] = static_cast<float>(*v);
      ++given;
    }
  }
  if (given == 4) choice.extent = extent;
  const OGRGeometry* geometry = feature->GetGeometryRef();
  if (!onGrid || geometry == nullptr || wkbFlatten(geometry->getGeometryType()) != wkbPolygon) return;
  const OGRLinearRing* ring = geometry->toPolygon()->getExteriorRing();
  if (ring == nullptr || ring->getNumPoints() != 5) return;
  std::array<double, 8> corners;
  for (int k = 0; k < 4; ++k) {
    corners[static_cast<std::size_t>(k)] = ring->getX(k);
    corners[static_cast<std::size_t>(4 + k)] = ring->getY(k);
  }
  choice.gridCorners = corners;
}

// The stored central meridian (radians, west positive) whose grid meridian
// in degrees is exactly the one given; none when no double gives it.
std::optional<double> storedMeridian(double east) {
  double radians = -(east / DegreesPerRadian);
  for (int step = 0; step < 8; ++step) {
    if (gridCentralMeridian(radians) == east) return radians;
    radians = std::nextafter(radians, gridCentralMeridian(radians) < east ? -INFINITY : INFINITY);
  }
  return std::nullopt;
}

// The sheet a version-2 file stored, as a sheet layer carried it, when it
// stands on the corners given (they are the ones it rebuilds to): then the
// written file keeps its central meridian, corner coordinates and Z range.
bool keepStoredSheet(const SheetChoice& carried, const CornerSet& corners, SheetValues& sheet) {
  if (!carried.centralMeridianEast || !carried.gridCorners) return false;
  // The stored value where it is the one the degrees give (a sheet layer
  // edited elsewhere may hold new degrees beside old radians).
  std::optional<double> meridian = carried.storedMeridian;
  if (!meridian || gridCentralMeridian(*meridian) != *carried.centralMeridianEast) {
    meridian = storedMeridian(*carried.centralMeridianEast);
  }
  if (!meridian) return false;
  auto file = std::make_unique<PointFile>();
  file->sheet = sheet;
  file->sheet.centralMeridian = *meridian;
  file->sheet.pointCount = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    auto x = static_cast<float>((*carried.gridCorners)[k]);
    auto y = static_cast<float>((*carried.gridCorners)[4 + k]);
    if (x != (*carried.gridCorners)[k] || y != (*carried.gridCorners)[4 + k]) return false;  // not a stored float
    file->sheet.xc[k] = x;
    file->sheet.yc[k] = y;
  }
  auto text = std::make_unique<PointText>();
  if (unprojectPoints(*file, *text)) return false;
  for (int row = 0; row < 4; ++row) {
    const DmsAngle& a = text->header.corners.rows[row];
    const DmsAngle& b = corners.rows[row];
    if (a.degrees != b.degrees || a.minutes != b.minutes || a.seconds != b.seconds) return false;
  }
  sheet.centralMeridian = file->sheet.centralMeridian;
  std::copy(std::begin(file->sheet.xc), std::end(file->sheet.xc), std::begin(sheet.xc));
  std::copy(std::begin(file->sheet.yc), std::end(file->sheet.yc), std::begin(sheet.yc));
  return true;
}

// A grid coordinate as the file holds it: a single-precision value as it is
// (a version-2 file's own, carried through another format, keeps its bits),
// anything else to the nearest whole metre.
float gridMetres(double value) {
  auto held = static_cast<float>(value);
  return static_cast<double>(held) == value ? held : static_cast<float>(std::round(value));
}

// Each line's label in a text file, the features' own or LINE and the
// line's number; none when no feature gave one (the exporter's labels).
std::vector<Label> textLineLabels(const SurveySheetWriteLayer& lines, const BoundaryStore& store) {
  const auto& given = lines.givenLabels();
  if (std::none_of(given.begin(), given.end(), [](const auto& label) { return label.has_value(); })) return {};
  std::vector<Label> labels;
  for (int k = 0; k < store.lineCount; ++k) {
    Label label;
    copyPadded(label, CPLSPrintf("LINE%3d", (k + 1) % 1000));
    labels.push_back(label);
  }
  const auto& numbers = lines.lineNumbers();
  for (std::size_t i = 0; i < given.size(); ++i) {
    auto at = static_cast<std::size_t>(numbers[i] - 1);
    if (given[i] && at < labels.size()) labels[at] = *given[i];
  }
  return labels;
}

bool allCorners(const SheetChoice& choice) {
  return std::all_of(std::begin(choice.corners), std::end(choice.corners), [](const auto& c) { return c.has_value(); });
}

}  // namespace

bool sheetChoiceOfOptions(char** options, SheetChoice& choice) {
  choice.encoding = CSLFetchNameValueDef(options, "ENCODING", kDefaultEncoding);
  if (const char* scale = CSLFetchNameValue(options, "SCALE")) {
    char* end = nullptr;
    long long v = std::strtoll(scale, &end, 10);
    if (*scale == '\0' || *end != '\0' || v < 1 || v > INT32_MAX) {
      CPLError(CE_Failure, CPLE_IllegalArg, "SCALE=%s: a map scale is a whole number above 0", scale);
      return false;
    }
    choice.scale = static_cast<std::int32_t>(v);
  }
  if (const char* units = CSLFetchNameValue(options, "UNITS")) {
    std::string problem = unitsProblem(units, choice.encoding, "UNITS");
    if (!problem.empty()) {
      CPLError(CE_Failure, CPLE_IllegalArg, "%s", problem.c_str());
      return false;
    }
    choice.units = encodedText(units, choice.encoding);
  }
  for (int row = 0; row < 4; ++row) {
    if (const char* text = CSLFetchNameValue(options, kRowOption[row])) {
      choice.corners[row] = parseDms(text);
      if (!choice.corners[row]) {
        CPLError(CE_Failure, CPLE_IllegalArg, "%s=%s does not read as degrees,minutes,seconds", kRowOption[row], text);
        return false;
      }
    }
  }
  if (const char* corners = CSLFetchNameValue(options, "CORNERS")) {
    if (!EQUAL(corners, "EXTENT")) {
      CPLError(CE_Failure, CPLE_IllegalArg, "CORNERS=%s: the only value is EXTENT", corners);
      return false;
    }
    choice.cornersFromExtent = true;
  }
  return true;
}

// ---- The dataset -------------------------------------------------------------

SurveySheetWriteDataset::SurveySheetWriteDataset(FileKind kind, const std::string& name)
    : kind_(kind), name_(name), place_(name) {
  SetDescription(name.c_str());
}

SurveySheetWriteDataset::~SurveySheetWriteDataset() { SurveySheetWriteDataset::FlushCache(true); }

OGRLayer* SurveySheetWriteDataset::GetLayer(int index) {
  if (index < 0 || index >= GetLayerCount()) return nullptr;
  return layers_[static_cast<std::size_t>(index)].get();
}

int SurveySheetWriteDataset::TestCapability(const char* capability) {
  if (EQUAL(capability, ODsCCreateLayer)) return TRUE;
  if (EQUAL(capability, ODsCZGeometries)) return isPointKind(kind_);
  return FALSE;
}

void SurveySheetWriteDataset::refuse(const char* message) {
  // A client may count the features it gave as written; none of them is.
  CPLError(CE_Failure, CPLE_NotSupported, "%s not written, none of its features: %s", name_.c_str(), message);
  failed_ = true;
}

void SurveySheetWriteDataset::FlushCache(bool atClosing) {
  // The file is formed once, from everything, when the dataset closes.
  if (!atClosing || written_ || failed_) return;
  written_ = true;
  writeFile();
}

SheetChoice SurveySheetWriteDataset::carriedChoice() const {
  SheetChoice carried;
  for (const auto& layer : layers_) {
    if (layer->content() == LayerContent::Sheet) carried = layer->choice();
  }
  return carried;
}

// What a point layer's creation can tell: a layer named points may take its
// sheet's values from a sheet layer written after it (as a file read by this
// driver is carried through another format); any other layer needs them now.
bool SurveySheetWriteDataset::checkPointLayer(const char* name, const CrsUse& crs, const SheetChoice& choice,
                                              std::optional<SheetValues>& sheet) {
  if (choice.cornersFromExtent && crs.role != CrsRole::Geographic) {
    refuse(
        CPLSPrintf("layer %s: CORNERS=EXTENT needs longitudes and latitudes; reproject with -t_srs EPSG:4267", name));
    return false;
  }
  SheetChoice carried = carriedChoice();
  if (!EQUAL(name, kPointsLayer)) {
    if (kind_ == FileKind::PointFile && !choice.scale && !carried.scale) {
      refuse(
          CPLSPrintf("layer %s: the sheet's scale is not given; give the layer creation option SCALE "
                     "(only a layer named points takes it from a sheet layer that follows)",
                     name));
      return false;
    }
    bool corners = choice.cornersFromExtent;
    for (int row = 0; row < 4; ++row) corners = corners || choice.corners[row] || carried.corners[row];
    if (!corners) {
      refuse(
          CPLSPrintf("layer %s: the sheet's corners are not given; give the layer creation options SOUTH, NORTH, "
                     "WEST and EAST, or CORNERS=EXTENT (only a layer named points takes them from a sheet "
                     "layer that follows)",
                     name));
      return false;
    }
  }
  if (choice.cornersFromExtent || !allCorners(choice)) return true;
  PointHeader header;
  for (int row = 0; row < 4; ++row) header.corners.rows[row] = *choice.corners[row];
  SheetValues values;
  std::string problem = cornersProblem(kind_, header.corners, values);
  if (!problem.empty()) {
    refuse(CPLSPrintf("layer %s: %s", name, problem.c_str()));
    return false;
  }
  if (crs.role == CrsRole::Grid) {
    problem = gridProblem(crs.centralMeridianEast, gridCentralMeridian(values.centralMeridian));
    if (!problem.empty()) {
      refuse(CPLSPrintf("layer %s: %s", name, problem.c_str()));
      return false;
    }
  }
  sheet = values;
  return true;
}

OGRLayer* SurveySheetWriteDataset::ICreateLayer(const char* name, OGRSpatialReference* srs, OGRwkbGeometryType type,
                                                char** options) {
  if (failed_) return nullptr;
  OGRwkbGeometryType flat = wkbFlatten(type);
  LayerContent content = LayerContent::Lines;
  bool hasPoints = false;
  for (const auto& layer : layers_) hasPoints = hasPoints || layer->content() != LayerContent::Sheet;
  if (isPointKind(kind_)) {
    if (EQUAL(name, kSheetLayer) && (flat == wkbPolygon || flat == wkbUnknown)) {
      content = LayerContent::Sheet;
    } else if (flat == wkbPoint || flat == wkbUnknown) {
      content = LayerContent::Points;
    } else {
      refuse(CPLSPrintf("layer %s holds %s geometries; an observed point file holds points", name,
                        OGRGeometryTypeToName(type)));
      return nullptr;
    }
  } else if (flat != wkbLineString && flat != wkbUnknown) {
    refuse(CPLSPrintf("layer %s holds %s geometries; a boundary file holds line strings", name,
                      OGRGeometryTypeToName(type)));
    return nullptr;
  }
  if (content != LayerContent::Sheet && hasPoints) {
    refuse(CPLSPrintf("layer %s: the file holds one layer of %s", name, isPointKind(kind_) ? "points" : "lines"));
    return nullptr;
  }
  CrsUse crs = classifyCrs(srs);
  if (crs.role == CrsRole::Foreign && content != LayerContent::Sheet) {
    // Brought to the file's longitudes and latitudes, where the datums
    // allow it.
    const char* datum = CSLFetchNameValueDef(options, "DATUM", CPLGetConfigOption("SURVEYSHEET_DATUM", "NONE"));
    bool nad27 = EQUAL(datum, "NAD27");
    OGRSpatialReference* target = geographicCrs(nad27);
    CrsBridge bridge = bridgeCrs(srs, target, nad27, CPLFetchBool(options, "COORDINATES_AS_GIVEN", false));
    target->Release();
    if (!bridge.why.empty()) {
      refuse(CPLSPrintf("layer %s: %s", name, bridge.why.c_str()));
      return nullptr;
    }
    crs.role = CrsRole::Geographic;
    crs.toFile = std::move(bridge.transform);
  }
  if (crs.role == CrsRole::Grid && content == LayerContent::Lines) {
    refuse(
        CPLSPrintf("layer %s: a boundary file holds longitudes and latitudes, not grid coordinates; "
                   "reproject it, for example with -t_srs EPSG:4267",
                   name));
    return nullptr;
  }
  SheetChoice choice;
  if (!sheetChoiceOfOptions(options, choice)) {
    refuse(CPLSPrintf("layer %s: a creation option does not read", name));
    return nullptr;
  }
  std::optional<SheetValues> sheet;
  if (content == LayerContent::Points && !checkPointLayer(name, crs, choice, sheet)) return nullptr;
  layers_.push_back(std::make_unique<SurveySheetWriteLayer>(*this, name, content, crs, choice));
  layers_.back()->setSheet(sheet);
  return layers_.back().get();
}

bool SurveySheetWriteDataset::writeFile() {
  Bytes bytes;
  if (!(isPointKind(kind_) ? formPointFile(bytes) : formBoundaryFile(bytes))) return false;
  // Each feature was checked as it came; the file as a whole is read back
  // too, so that no file a reader calls damaged is ever written.
  LoadedFile formed = loadDataFile(kind_, ByteView(bytes.data(), bytes.size()));
  if (formed.damaged()) {
    refuse(describeDamage(kind_, formed.firstDamage()).c_str());
    return false;
  }
  FileIdentity written;
  return place_.replace(bytes, nullptr, written);
}

bool SurveySheetWriteDataset::sheetOf(const SurveySheetWriteLayer& points, PointHeader& header, std::string& title) {
  SheetChoice carried = carriedChoice();
  const SheetChoice& given = points.choice();
  auto scale = given.scale ? given.scale : carried.scale;
  if (!scale && kind_ == FileKind::PointFile) {
    refuse("the sheet's scale is not given (layer creation option SCALE, or a sheet layer)");
    return false;
  }
  header.scale = scale.value_or(0);
  copyPadded(header.units, given.units ? *given.units : carried.units.value_or(""));
  title = carried.title.value_or("");
  if (given.cornersFromExtent) {
    if (points.gathered().empty()) {
      refuse("CORNERS=EXTENT needs at least one point");
      return false;
    }
    // In the files' convention, longitudes count west: the western-most
    // limit is the largest value.
    double south = 1e9, north = -1e9, west = -1e9, east = 1e9;
    for (const GatheredPoint& p : points.gathered()) {
      south = std::min(south, p.y);
      north = std::max(north, p.y);
      west = std::max(west, -p.x);
      east = std::min(east, -p.x);
    }
    // Outward to whole minutes (a value on a whole minute stays), and at
    // least one minute on each axis, so that the sheet bounds something.
    constexpr double kSlack = 1e-9;
    long southMinutes = std::lround(std::floor(south * 60 + kSlack));
    long northMinutes = std::max(std::lround(std::ceil(north * 60 - kSlack)), southMinutes + 1);
    long eastMinutes = std::lround(std::floor(east * 60 + kSlack));
    long westMinutes = std::max(std::lround(std::ceil(west * 60 - kSlack)), eastMinutes + 1);
    header.corners.rows[SouthernLatitude] = dmsOfMinutes(southMinutes);
    header.corners.rows[NorthernLatitude] = dmsOfMinutes(northMinutes);
    header.corners.rows[WesternLongitude] = dmsOfMinutes(westMinutes);
    header.corners.rows[EasternLongitude] = dmsOfMinutes(eastMinutes);
  } else {
    for (int row = 0; row < 4; ++row) {
      auto corner = given.corners[row] ? given.corners[row] : carried.corners[row];
      if (!corner) {
        refuse(
            "the sheet's corners are not given (layer creation options SOUTH, NORTH, WEST and EAST, "
            "CORNERS=EXTENT, or a sheet layer)");
        return false;
      }
      header.corners.rows[row] = *corner;
    }
  }
  return true;
}

bool SurveySheetWriteDataset::formPointFile(Bytes& bytes) {
  SurveySheetWriteLayer* points = nullptr;
  for (const auto& layer : layers_) {
    if (layer->content() == LayerContent::Points) points = layer.get();
  }
  if (points == nullptr) {
    refuse("there is no layer of points");
    return false;
  }
  PointHeader header;
  std::string titleText;
  if (!sheetOf(*points, header, titleText)) return false;
  SheetValues sheet;
  sheet.scale = header.scale;
  std::string problem = cornersProblem(kind_, header.corners, sheet);
  if (!problem.empty()) {
    refuse(problem.c_str());
    return false;
  }
  SheetChoice carried = carriedChoice();
  bool stored = keepStoredSheet(carried, header.corners, sheet);
  auto text = std::make_unique<PointText>();
  text->header = header;
  text->count = static_cast<int>(points->gathered().size());
  auto store = std::make_unique<PointStore>();
  for (std::size_t i = 0; i < points->gathered().size(); ++i) {
    const GatheredPoint& p = points->gathered()[i];
    text->z[i] = p.z;
    text->label[i] = p.label;
    store->z[i] = p.z;
    store->label[i] = p.label;
  }
  if (points->crs().role == CrsRole::Geographic) {
    for (std::size_t i = 0; i < points->gathered().size(); ++i) {
      // Each point was checked to be a position in degrees as it came.
      text->longitude[i] = packedOfDegrees(-points->gathered()[i].x).value_or(0);
      text->latitude[i] = packedOfDegrees(points->gathered()[i].y).value_or(0);
    }
  } else {
    // Grid coordinates must be on this sheet's own grid.
    problem = gridProblem(points->crs().centralMeridianEast, gridCentralMeridian(sheet.centralMeridian));
    if (!problem.empty()) {
      refuse(problem.c_str());
      return false;
    }
    for (std::size_t i = 0; i < points->gathered().size(); ++i) {
      // The file holds whole metres: a grid coordinate is taken to the
      // nearest one (a file's own coordinates stay as they are).
      auto x = gridMetres(points->gathered()[i].x);
      auto y = gridMetres(points->gathered()[i].y);
      auto back = mapToPacked(x, y, sheet.centralMeridian);
      if (!std::isfinite(x) || !std::isfinite(y) || !back) {
        refuse(CPLSPrintf("feature %d: %s", static_cast<int>(i) + 1, outsideText().c_str()));
        return false;
      }
      store->x[i] = x;
      store->y[i] = y;
      text->longitude[i] = back->longitude;
      text->latitude[i] = back->latitude;
    }
    sheet.pointCount = static_cast<std::int16_t>(points->gathered().size());
    formZRange(sheet, store->z, static_cast<int>(points->gathered().size()));
  }
  if (kind_ == FileKind::PointFile) {
    if (points->crs().role == CrsRole::Geographic) {
      if (FileDamage outside = projectPoints(*text, sheet, *store)) {
        refuse(CPLSPrintf("feature %d: %s", static_cast<int>(outside.count) + 1, outsideText().c_str()));
        return false;
      }
    }
    TitleBlock title = blankText<80>();
    std::memcpy(title.data(), titleText.data(), std::min(kUnitsWordOffset, titleText.size()));
    setTitleUnits(title, header.units);
    // The Z range as the sheet layer carried it, so that a file's own comes
    // back; its points give it otherwise.
    if (carried.zmin && carried.zmax && !points->gathered().empty()) {
      sheet.zmin = *carried.zmin;
      sheet.zmax = *carried.zmax;
    }
    // The extent as the sheet layer carried it, with the sheet it belongs
    // to; else formed from the corners, as the importer forms it.
    if (stored && carried.extent) {
      sheet.xmin = (*carried.extent)[0];
      sheet.xmax = (*carried.extent)[1];
      sheet.ymin = (*carried.extent)[2];
      sheet.ymax = (*carried.extent)[3];
      bytes = storedPointFileBytes(title, sheet, *store);
    } else {
      bytes = pointFileBytes(title, sheet, *store);
    }
    return true;
  }
  int lost = 0;
  bytes = pointTextBytes(*text, &lost);
  if (lost > 0) {
    refuse(lostValuesText(lost).c_str());
    return false;
  }
  return true;
}

bool SurveySheetWriteDataset::formBoundaryFile(Bytes& bytes) {
  auto store = std::make_unique<BoundaryStore>();
  const SurveySheetWriteLayer* lines = layers_.empty() ? nullptr : layers_.front().get();
  int point = 0;
  if (lines != nullptr) {
    for (std::size_t k = 0; k < lines->gatheredLines().size(); ++k) {
      const std::vector<GatheredPoint>& line = lines->gatheredLines()[k];
      // In a text file the numbers of lines left out are empty lines, which
      // write no text, so that every line is labelled with its own number.
      while (kind_ == FileKind::BoundaryText && store->lineCount + 1 < lines->lineNumbers()[k]) {
        store->length[store->lineCount] = 0;
        store->reservedLine[store->lineCount] = 0;
        ++store->lineCount;
      }
      for (const GatheredPoint& p : line) {
        // Each point was checked to be a position in degrees as it came.
        store->longitude[point] = packedOfDegrees(-p.x).value_or(0);
        store->latitude[point] = packedOfDegrees(p.y).value_or(0);
        ++point;
      }
      store->length[store->lineCount] = static_cast<std::int16_t>(line.size());
      store->reservedLine[store->lineCount] = 0;
      ++store->lineCount;
    }
  }
  // A file without a line has one empty line, as the importer writes it.
  if (store->lineCount == 0) {
    store->length[0] = 0;
    store->reservedLine[0] = 0;
    store->lineCount = 1;
  }
  store->pointCount = static_cast<std::int16_t>(point);
  store->reserved = 0;
  if (kind_ == FileKind::BoundaryFile) {
    bytes = boundaryFileBytes(blankText<80>(), *store);
    return true;
  }
  int lost = 0;
  std::vector<Label> labels = lines != nullptr ? textLineLabels(*lines, *store) : std::vector<Label>();
  if (labels.empty()) {
    bytes = boundaryTextBytes(*store, &lost);
  } else {
    // Two neighbours with one label would read back as one line.
    int previous = -1;
    for (int k = 0; k < store->lineCount; ++k) {
      if (store->length[k] == 0) continue;
      if (previous >= 0 && labels[static_cast<std::size_t>(previous)] == labels[static_cast<std::size_t>(k)]) {
        std::string text(labels[static_cast<std::size_t>(k)].data(), 8);
        text.erase(text.find_last_not_of(' ') + 1);
        refuse(("line " + std::to_string(k + 1) + ": " + sameLabelText("the line before it", text)).c_str());
        return false;
      }
      previous = k;
    }
    bytes = labelledBoundaryTextBytes(*store, labels.data(), &lost);
  }
  if (lost > 0) {
    refuse(lostValuesText(lost).c_str());
    return false;
  }
  return true;
}

// ---- The layers --------------------------------------------------------------

SurveySheetWriteLayer::SurveySheetWriteLayer(SurveySheetWriteDataset& ds, const char* name, LayerContent layerContent,
                                             const CrsUse& layerCrs, const SheetChoice& layerChoice)
    : ds_(ds), content_(layerContent), crs_(layerCrs), choice_(layerChoice) {
  defn_ = new OGRFeatureDefn(name);
  defn_->SetGeomType(content_ == LayerContent::Points  ? wkbPoint
                     : content_ == LayerContent::Lines ? wkbLineString
                                                       : wkbPolygon);
  defn_->Reference();
  SetDescription(name);
}

SurveySheetWriteLayer::~SurveySheetWriteLayer() { defn_->Release(); }

int SurveySheetWriteLayer::TestCapability(const char* capability) {
  return EQUAL(capability, OLCSequentialWrite) || EQUAL(capability, OLCCreateField) ||
         EQUAL(capability, OLCStringsAsUTF8);
}

OGRErr SurveySheetWriteLayer::CreateField(OGRFieldDefn* field, int) {
  // Every field is taken; those the file has no place for are left out.
  defn_->AddFieldDefn(field);
  return OGRERR_NONE;
}

bool SurveySheetWriteLayer::inFileCrs(const OGRGeometry*& geometry, std::unique_ptr<OGRGeometry>& moved) const {
  if (!crs_.toFile) return true;
  moved.reset(geometry->clone());
  if (moved->transform(crs_.toFile.get()) != OGRERR_NONE) return false;
  geometry = moved.get();
  return true;
}

OGRErr SurveySheetWriteLayer::refuse(const char* message) {
  ds_.refuse(message);
  return OGRERR_FAILURE;
}

OGRErr SurveySheetWriteLayer::ICreateFeature(OGRFeature* feature) {
  if (ds_.failed()) {
    CPLError(CE_Failure, CPLE_NotSupported, "%s not written: an earlier refusal stopped the file", ds_.name().c_str());
    return OGRERR_FAILURE;
  }
  ++features_;
  switch (content_) {
    case LayerContent::Points:
      return addPoint(feature);
    case LayerContent::Lines:
      return addLine(feature);
    case LayerContent::Sheet:
      return addSheet(feature);
  }
  return OGRERR_FAILURE;
}

OGRErr SurveySheetWriteLayer::addPoint(OGRFeature* feature) {
  if (points_.size() == static_cast<std::size_t>(kMaxPoints)) {
    return refuse(
        CPLSPrintf("feature " CPL_FRMT_GIB ": %s", features_, damageText(ds_.kind(), Damage::TooManyPoints).c_str()));
  }
  const OGRGeometry* geometry = feature->GetGeometryRef();
  if (std::string problem = geometryProblem(geometry, wkbPoint); !problem.empty()) {
    return refuse(CPLSPrintf("feature " CPL_FRMT_GIB " %s", features_, problem.c_str()));
  }
  std::unique_ptr<OGRGeometry> moved;
  if (!inFileCrs(geometry, moved)) return refuse(CPLSPrintf("feature " CPL_FRMT_GIB ": %s", features_, kNotMoved));
  const auto* point = geometry->toPoint();
  GatheredPoint p;
  p.x = point->getX();
  p.y = point->getY();
  if (crs_.role == CrsRole::Geographic) {
    if (std::string problem = positionProblem(p.x, p.y); !problem.empty()) {
      return refuse(CPLSPrintf("feature " CPL_FRMT_GIB ": %s", features_, problem.c_str()));
    }
    // With the sheet known, a point off its projection is known now.
    if (sheet_ && ds_.kind() == FileKind::PointFile &&
        !projectToMap(*packedOfDegrees(-p.x), *packedOfDegrees(p.y), sheet_->centralMeridian)) {
      return refuse(CPLSPrintf("feature " CPL_FRMT_GIB ": %s", features_, outsideText().c_str()));
    }
  } else if (sheet_ && !mapToPacked(static_cast<float>(std::round(p.x)), static_cast<float>(std::round(p.y)),
                                    sheet_->centralMeridian)) {
    return refuse(CPLSPrintf("feature " CPL_FRMT_GIB ": %s", features_, outsideText().c_str()));
  }
  double z = point->Is3D() ? point->getZ() : 0.0;
  int zField = feature->GetFieldIndex("z");
  if (zField >= 0 && feature->IsFieldSetAndNotNull(zField)) z = feature->GetFieldAsDouble(zField);
  p.z = static_cast<float>(z);
  if (std::string problem = zProblem(z); !problem.empty()) {
    return refuse(CPLSPrintf("feature " CPL_FRMT_GIB ": %s", features_, problem.c_str()));
  }
  // A text file's columns are known now for a point in longitude and
  // latitude (a grid point's angles wait for the sheet).
  if (ds_.kind() == FileKind::PointText && crs_.role == CrsRole::Geographic &&
      lostInText(PointHeader{}, *packedOfDegrees(-p.x), *packedOfDegrees(p.y), p.z) > 0) {
    return refuse(CPLSPrintf("feature " CPL_FRMT_GIB ": %s", features_, kPastColumns));
  }
  if (auto label = stringField(feature, "label")) {
    std::string problem = labelProblem(*label, choice_.encoding);
    if (!problem.empty()) return refuse(CPLSPrintf("feature " CPL_FRMT_GIB ": %s", features_, problem.c_str()));
    copyPadded(p.label, *encodedText(*label, choice_.encoding));
  }
  points_.push_back(p);
  return OGRERR_NONE;
}

OGRErr SurveySheetWriteLayer::addLine(OGRFeature* feature) {
  if (lines_.size() == static_cast<std::size_t>(kMaxLines)) {
    return refuse(
        CPLSPrintf("feature " CPL_FRMT_GIB ": %s", features_, damageText(ds_.kind(), Damage::TooManyLines).c_str()));
  }
  const OGRGeometry* geometry = feature->GetGeometryRef();
  if (std::string problem = geometryProblem(geometry, wkbLineString); !problem.empty()) {
    return refuse(CPLSPrintf("feature " CPL_FRMT_GIB " %s", features_, problem.c_str()));
  }
  std::unique_ptr<OGRGeometry> moved;
  if (!inFileCrs(geometry, moved)) return refuse(CPLSPrintf("feature " CPL_FRMT_GIB ": %s", features_, kNotMoved));
  const auto* line = geometry->toLineString();
  if (boundaryPoints_ + line->getNumPoints() > kMaxBoundaryPoints) {
    return refuse(
        CPLSPrintf("feature " CPL_FRMT_GIB ": %s", features_, damageText(ds_.kind(), Damage::TooManyPoints).c_str()));
  }
  std::vector<GatheredPoint> gathered;
  for (int i = 0; i < line->getNumPoints(); ++i) {
    GatheredPoint p;
    p.x = line->getX(i);
    p.y = line->getY(i);
    if (std::string problem = positionProblem(p.x, p.y); !problem.empty()) {
      return refuse(CPLSPrintf("feature " CPL_FRMT_GIB ", point %d: %s", features_, i + 1, problem.c_str()));
    }
    gathered.push_back(p);
  }
  if (ds_.kind() == FileKind::BoundaryText) {
    std::vector<PackedAngle> longitudes, latitudes;
    for (const GatheredPoint& p : gathered) {
      longitudes.push_back(*packedOfDegrees(-p.x));
      latitudes.push_back(*packedOfDegrees(p.y));
    }
    if (lostInText(longitudes, latitudes) > 0) {
      return refuse(CPLSPrintf("feature " CPL_FRMT_GIB ": %s", features_, kPastColumns));
    }
  }
  // A text file's line keeps the label a feature gives it.
  std::optional<Label> label;
  if (ds_.kind() == FileKind::BoundaryText) {
    if (auto given = stringField(feature, "label")) {
      std::string problem = labelProblem(*given, choice_.encoding);
      if (!problem.empty()) return refuse(CPLSPrintf("feature " CPL_FRMT_GIB ": %s", features_, problem.c_str()));
      label.emplace();
      copyPadded(*label, *encodedText(*given, choice_.encoding));
    }
  }
  // A line keeps its number where the feature gives one (a version-2 file's
  // lines skip the numbers of its skipped lines), so that a text file labels
  // it as the exporter does.
  int number = lineNumbers_.empty() ? 1 : lineNumbers_.back() + 1;
  int field = feature->GetFieldIndex("line");
  if (field >= 0 && feature->IsFieldSetAndNotNull(field)) {
    int given = feature->GetFieldAsInteger(field);
    if (given > number && given <= kMaxLines) number = given;
  }
  boundaryPoints_ += line->getNumPoints();
  lines_.push_back(std::move(gathered));
  lineNumbers_.push_back(number);
  lineLabels_.push_back(label);
  return OGRERR_NONE;
}

OGRErr SurveySheetWriteLayer::addSheet(OGRFeature* feature) {
  if (features_ > 1) return refuse("a sheet layer holds one feature");
  // Values the creation options gave stay.
  int scaleField = feature->GetFieldIndex("scale");
  // A sheet layer's scale is kept as it is, as the programs keep a typed
  // one (zero and negative included), so that a file comes back whole.
  if (!choice_.scale && scaleField >= 0 && feature->IsFieldSetAndNotNull(scaleField)) {
    choice_.scale = feature->GetFieldAsInteger(scaleField);
  }
  if (!choice_.units) {
    choice_.units = stringField(feature, "units");
    std::string problem = choice_.units ? unitsProblem(*choice_.units, choice_.encoding) : "";
    if (!problem.empty()) return refuse(problem.c_str());
    if (choice_.units) choice_.units = encodedText(*choice_.units, choice_.encoding);
  }
  for (int row = 0; row < 4; ++row) {
    if (choice_.corners[row]) continue;
    if (auto text = stringField(feature, kRowField[row])) {
      choice_.corners[row] = parseDms(*text);
      if (!choice_.corners[row]) {
        return refuse(CPLSPrintf("sheet field %s \"%s\" does not read as degrees,minutes,seconds", kRowField[row],
                                 shownText(*text).c_str()));
      }
    }
  }
  carryStoredSheet(feature, choice_, crs_.role == CrsRole::Grid);
  choice_.title = stringField(feature, "title");
  std::string problem = choice_.title ? titleProblem(*choice_.title, choice_.encoding) : "";
  if (!problem.empty()) return refuse(problem.c_str());
  if (choice_.title) choice_.title = encodedText(*choice_.title, choice_.encoding);
  return OGRERR_NONE;
}
