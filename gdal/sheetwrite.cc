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

bool isPointKind(FileKind kind) { return kind == FileKind::PointFile || kind == FileKind::PointText; }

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

}  // namespace

bool sheetChoiceOfOptions(char** options, SheetChoice& choice) {
  if (const char* scale = CSLFetchNameValue(options, "SCALE")) {
    char* end = nullptr;
    long long v = std::strtoll(scale, &end, 10);
    if (*scale == '\0' || *end != '\0' || v < INT32_MIN || v > INT32_MAX) {
      CPLError(CE_Failure, CPLE_IllegalArg, "SCALE=%s is not a whole number", scale);
      return false;
    }
    choice.scale = static_cast<std::int32_t>(v);
  }
  if (const char* units = CSLFetchNameValue(options, "UNITS")) {
    if (std::strlen(units) > 4) {
      CPLError(CE_Failure, CPLE_IllegalArg, "UNITS=%s is longer than the 4 characters a file holds", units);
      return false;
    }
    choice.units = units;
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

SurveySheetWriteDataset::SurveySheetWriteDataset(FileKind kind, const std::string& name) : kind_(kind), name_(name) {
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
  CPLError(CE_Failure, CPLE_NotSupported, "%s not written: %s", name_.c_str(), message);
  failed_ = true;
}

void SurveySheetWriteDataset::FlushCache(bool atClosing) {
  // The file is formed once, from everything, when the dataset closes.
  if (!atClosing || written_ || failed_) return;
  written_ = true;
  writeFile();
}

OGRLayer* SurveySheetWriteDataset::ICreateLayer(const char* name, OGRSpatialReference* srs, OGRwkbGeometryType type,
                                                char** options) {
  if (failed_) return nullptr;
  OGRwkbGeometryType flat = wkbFlatten(type);
  LayerContent content = LayerContent::Lines;
  bool hasPoints = false;
  for (const auto& layer : layers_) hasPoints = hasPoints || layer->content != LayerContent::Sheet;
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
  if (crs.role == CrsRole::Unusable && content != LayerContent::Sheet) {
    refuse(CPLSPrintf("layer %s: %s", name, crs.why.c_str()));
    return nullptr;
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
  layers_.push_back(std::make_unique<SurveySheetWriteLayer>(*this, name, content, crs, choice));
  return layers_.back().get();
}

bool SurveySheetWriteDataset::writeFile() {
  Bytes bytes;
  if (!(isPointKind(kind_) ? formPointFile(bytes) : formBoundaryFile(bytes))) return false;
  // Written under a temporary name and renamed when complete, so that an
  // older file of that name stays until the new one is whole.
  std::string temporary = name_ + ".tmp";
  VSILFILE* fp = VSIFOpenL(temporary.c_str(), "wb");
  if (fp == nullptr) {
    CPLError(CE_Failure, CPLE_OpenFailed, "%s cannot be created", temporary.c_str());
    return false;
  }
  bool ok = VSIFWriteL(bytes.data(), 1, bytes.size(), fp) == bytes.size();
  ok = VSIFCloseL(fp) == 0 && ok;
  if (!ok || VSIRename(temporary.c_str(), name_.c_str()) != 0) {
    VSIUnlink(temporary.c_str());
    CPLError(CE_Failure, CPLE_FileIO, "%s could not be written", name_.c_str());
    return false;
  }
  return true;
}

bool SurveySheetWriteDataset::sheetOf(const SurveySheetWriteLayer& points, PointHeader& header, std::string& title) {
  SheetChoice carried;
  for (const auto& layer : layers_) {
    if (layer->content == LayerContent::Sheet) carried = layer->choice;
  }
  const SheetChoice& given = points.choice;
  auto scale = given.scale ? given.scale : carried.scale;
  if (!scale && kind_ == FileKind::PointFile) {
    refuse("the sheet's scale is not given (layer creation option SCALE, or a sheet layer)");
    return false;
  }
  header.scale = scale.value_or(0);
  copyPadded(header.units, given.units ? *given.units : carried.units.value_or(""));
  title = carried.title.value_or("");
  if (given.cornersFromExtent) {
    if (points.crs.role != CrsRole::Geographic) {
      refuse("CORNERS=EXTENT needs longitudes and latitudes; reproject with -t_srs EPSG:4267");
      return false;
    }
    if (points.points.empty()) {
      refuse("CORNERS=EXTENT needs at least one point");
      return false;
    }
    // In the files' convention, longitudes count west: the western-most
    // limit is the largest value.
    double south = 1e9, north = -1e9, west = -1e9, east = 1e9;
    for (const GatheredPoint& p : points.points) {
      south = std::min(south, p.y);
      north = std::max(north, p.y);
      west = std::max(west, -p.x);
      east = std::min(east, -p.x);
    }
    // Outward to whole minutes; a value on a whole minute stays.
    constexpr double kSlack = 1e-9;
    header.corners.rows[SouthernLatitude] = dmsOfMinutes(std::lround(std::floor(south * 60 + kSlack)));
    header.corners.rows[NorthernLatitude] = dmsOfMinutes(std::lround(std::ceil(north * 60 - kSlack)));
    header.corners.rows[WesternLongitude] = dmsOfMinutes(std::lround(std::ceil(west * 60 - kSlack)));
    header.corners.rows[EasternLongitude] = dmsOfMinutes(std::lround(std::floor(east * 60 + kSlack)));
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
    if (layer->content == LayerContent::Points) points = layer.get();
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
  if (!computeSheet(header.corners, sheet)) {
    refuse("the sheet corners are outside the projection range");
    return false;
  }
  auto text = std::make_unique<PointText>();
  text->header = header;
  text->count = static_cast<int>(points->points.size());
  auto store = std::make_unique<PointStore>();
  for (std::size_t i = 0; i < points->points.size(); ++i) {
    const GatheredPoint& p = points->points[i];
    text->z[i] = p.z;
    text->label[i] = p.label;
    store->z[i] = p.z;
    store->label[i] = p.label;
  }
  if (points->crs.role == CrsRole::Geographic) {
    for (std::size_t i = 0; i < points->points.size(); ++i) {
      auto longitude = packedOfDegrees(-points->points[i].x);
      auto latitude = packedOfDegrees(points->points[i].y);
      if (!longitude || !latitude) {
        refuse(CPLSPrintf("point %d is not a longitude and latitude in degrees", static_cast<int>(i) + 1));
        return false;
      }
      text->longitude[i] = *longitude;
      text->latitude[i] = *latitude;
    }
  } else {
    // Grid coordinates must be on this sheet's own grid.
    double meridian = gridCentralMeridian(sheet.centralMeridian);
    if (std::fabs(points->crs.centralMeridianEast - meridian) > 1e-7) {
      refuse(
          CPLSPrintf("the points are on a grid with central meridian %.9g, the sheet's is %.9g; reproject "
                     "them, for example with -t_srs EPSG:4267",
                     points->crs.centralMeridianEast, meridian));
      return false;
    }
    sheet.zmin = kZRangeStart;
    sheet.zmax = -kZRangeStart;
    for (std::size_t i = 0; i < points->points.size(); ++i) {
      // The file holds whole metres: a grid coordinate is taken to the
      // nearest one (a file's own coordinates stay as they are).
      auto x = static_cast<float>(std::round(points->points[i].x));
      auto y = static_cast<float>(std::round(points->points[i].y));
      auto back = mapToPacked(x, y, sheet.centralMeridian);
      if (!std::isfinite(x) || !std::isfinite(y) || !back) {
        refuse(CPLSPrintf("point %d lies outside the projection range of the sheet", static_cast<int>(i) + 1));
        return false;
      }
      store->x[i] = x;
      store->y[i] = y;
      text->longitude[i] = back->longitude;
      text->latitude[i] = back->latitude;
      sheet.zmin = std::min(sheet.zmin, store->z[i]);
      sheet.zmax = std::max(sheet.zmax, store->z[i]);
    }
    sheet.pointCount = static_cast<std::int16_t>(points->points.size());
  }
  if (kind_ == FileKind::PointFile) {
    if (points->crs.role == CrsRole::Geographic) {
      int outside = projectPoints(*text, sheet, *store);
      if (outside >= 0) {
        refuse(CPLSPrintf("point %d lies outside the projection range of the sheet", outside + 1));
        return false;
      }
    }
    TitleBlock title = blankText<80>();
    std::memcpy(title.data(), titleText.data(), std::min(kUnitsWordOffset, titleText.size()));
    std::memcpy(title.data() + kUnitsWordOffset, header.units.data(), header.units.size());
    bytes = pointFileBytes(title, sheet, *store);
    return true;
  }
  int lost = 0;
  bytes = pointTextBytes(*text, &lost);
  if (lost > 0) {
    refuse(CPLSPrintf("%d values do not fit their text columns", lost));
    return false;
  }
  return true;
}

bool SurveySheetWriteDataset::formBoundaryFile(Bytes& bytes) {
  auto store = std::make_unique<BoundaryStore>();
  const SurveySheetWriteLayer* lines = layers_.empty() ? nullptr : layers_.front().get();
  int point = 0;
  if (lines != nullptr) {
    for (const auto& line : lines->lines) {
      for (const GatheredPoint& p : line) {
        auto longitude = packedOfDegrees(-p.x);
        auto latitude = packedOfDegrees(p.y);
        if (!longitude || !latitude) {
          refuse(CPLSPrintf("boundary point %d is not a longitude and latitude in degrees", point + 1));
          return false;
        }
        store->longitude[point] = *longitude;
        store->latitude[point] = *latitude;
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
  bytes = boundaryTextBytes(*store, &lost);
  if (lost > 0) {
    refuse(CPLSPrintf("%d values do not fit their text columns", lost));
    return false;
  }
  return true;
}

// ---- The layers --------------------------------------------------------------

SurveySheetWriteLayer::SurveySheetWriteLayer(SurveySheetWriteDataset& ds, const char* name, LayerContent layerContent,
                                             const CrsUse& layerCrs, const SheetChoice& layerChoice)
    : content(layerContent), crs(layerCrs), choice(layerChoice), ds_(ds) {
  defn_ = new OGRFeatureDefn(name);
  defn_->SetGeomType(content == LayerContent::Points  ? wkbPoint
                     : content == LayerContent::Lines ? wkbLineString
                                                      : wkbPolygon);
  defn_->Reference();
  SetDescription(name);
}

SurveySheetWriteLayer::~SurveySheetWriteLayer() { defn_->Release(); }

int SurveySheetWriteLayer::TestCapability(const char* capability) {
  return EQUAL(capability, OLCSequentialWrite) || EQUAL(capability, OLCCreateField);
}

OGRErr SurveySheetWriteLayer::CreateField(OGRFieldDefn* field, int) {
  // Every field is taken; those the file has no place for are left out.
  defn_->AddFieldDefn(field);
  return OGRERR_NONE;
}

OGRErr SurveySheetWriteLayer::refuse(const char* message) {
  ds_.refuse(message);
  return OGRERR_FAILURE;
}

OGRErr SurveySheetWriteLayer::ICreateFeature(OGRFeature* feature) {
  if (ds_.failed_) return OGRERR_FAILURE;
  ++features;
  switch (content) {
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
  if (points.size() == static_cast<std::size_t>(kMaxPoints)) {
    return refuse(CPLSPrintf("more than the %d points an observed point file holds", kMaxPoints));
  }
  const OGRGeometry* geometry = feature->GetGeometryRef();
  if (geometry == nullptr || wkbFlatten(geometry->getGeometryType()) != wkbPoint || geometry->IsEmpty()) {
    return refuse(CPLSPrintf("feature " CPL_FRMT_GIB " is %s, not a point", features,
                             geometry == nullptr ? "without a geometry" : geometry->getGeometryName()));
  }
  const auto* point = geometry->toPoint();
  GatheredPoint p;
  p.x = point->getX();
  p.y = point->getY();
  double z = point->Is3D() ? point->getZ() : 0.0;
  int zField = feature->GetFieldIndex("z");
  if (zField >= 0 && feature->IsFieldSetAndNotNull(zField)) z = feature->GetFieldAsDouble(zField);
  p.z = static_cast<float>(z);
  if (!std::isfinite(p.z)) {
    return refuse(CPLSPrintf("feature " CPL_FRMT_GIB ": Z %g does not fit a single-precision value", features, z));
  }
  if (auto label = stringField(feature, "label")) {
    if (label->size() > p.label.size()) {
      return refuse(
          CPLSPrintf("feature " CPL_FRMT_GIB ": label \"%s\" is longer than 8 characters", features, label->c_str()));
    }
    copyPadded(p.label, *label);
  }
  points.push_back(p);
  return OGRERR_NONE;
}

OGRErr SurveySheetWriteLayer::addLine(OGRFeature* feature) {
  if (lines.size() == static_cast<std::size_t>(kMaxLines)) {
    return refuse(CPLSPrintf("more than the %d lines a boundary file holds", kMaxLines));
  }
  const OGRGeometry* geometry = feature->GetGeometryRef();
  if (geometry == nullptr || wkbFlatten(geometry->getGeometryType()) != wkbLineString) {
    return refuse(CPLSPrintf("feature " CPL_FRMT_GIB " is %s, not a line string", features,
                             geometry == nullptr ? "without a geometry" : geometry->getGeometryName()));
  }
  const auto* line = geometry->toLineString();
  if (boundaryPoints + line->getNumPoints() > kMaxBoundaryPoints) {
    return refuse(CPLSPrintf("more than the %d points a boundary file holds", kMaxBoundaryPoints));
  }
  std::vector<GatheredPoint> gathered;
  for (int i = 0; i < line->getNumPoints(); ++i) {
    GatheredPoint p;
    p.x = line->getX(i);
    p.y = line->getY(i);
    gathered.push_back(p);
  }
  boundaryPoints += line->getNumPoints();
  lines.push_back(std::move(gathered));
  return OGRERR_NONE;
}

OGRErr SurveySheetWriteLayer::addSheet(OGRFeature* feature) {
  if (features > 1) return refuse("a sheet layer holds one feature");
  // Values the creation options gave stay.
  int scaleField = feature->GetFieldIndex("scale");
  if (!choice.scale && scaleField >= 0 && feature->IsFieldSetAndNotNull(scaleField)) {
    choice.scale = feature->GetFieldAsInteger(scaleField);
  }
  if (!choice.units) {
    choice.units = stringField(feature, "units");
    if (choice.units && choice.units->size() > 4) {
      return refuse(CPLSPrintf("units \"%s\" are longer than the 4 characters a file holds", choice.units->c_str()));
    }
  }
  for (int row = 0; row < 4; ++row) {
    if (choice.corners[row]) continue;
    if (auto text = stringField(feature, kRowField[row])) {
      choice.corners[row] = parseDms(*text);
      if (!choice.corners[row]) {
        return refuse(CPLSPrintf("sheet field %s \"%s\" does not read as degrees,minutes,seconds", kRowField[row],
                                 text->c_str()));
      }
    }
  }
  choice.title = stringField(feature, "title");
  return OGRERR_NONE;
}
