// Update mode: edits go into the loaded stores, each checked as it comes
// against what the file kind can hold, so that a refusal reaches the client
// at the edit; the file is written whole, with the formats' writers, when a
// layer is synced or the dataset closed, and only when something changed.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "formats/boundarytext.h"
#include "gdal/surveysheet.h"
#include "geometry/projection.h"

namespace {

constexpr const char* kRowField[4] = {"south", "north", "west", "east"};

template <std::size_t N>
std::string trimmedText(const std::array<char, N>& text) {
  std::string s(text.data(), N);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

template <std::size_t N>
std::array<char, N> padded(const std::string& text) {
  std::array<char, N> out;
  out.fill(' ');
  std::memcpy(out.data(), text.data(), std::min(N, text.size()));
  return out;
}

// A field's text: nullopt when the feature leaves it unset, empty when null.
std::optional<std::string> fieldText(OGRFeature* feature, const char* name) {
  int i = feature->GetFieldIndex(name);
  if (i < 0 || !feature->IsFieldSet(i)) return std::nullopt;
  return feature->IsFieldNull(i) ? std::string() : std::string(feature->GetFieldAsString(i));
}

}  // namespace

int lostInText(const PointHeader& header, PackedAngle longitude, PackedAngle latitude, float z) {
  auto text = std::make_unique<PointText>();
  text->header = header;
  int without = 0, with = 0;
  pointTextBytes(*text, &without);
  text->count = 1;
  text->longitude[0] = longitude;
  text->latitude[0] = latitude;
  text->z[0] = z;
  text->label[0] = blankText<8>();
  pointTextBytes(*text, &with);
  return with - without;
}

int lostInText(const std::vector<PackedAngle>& longitudes, const std::vector<PackedAngle>& latitudes) {
  auto store = std::make_unique<BoundaryStore>();
  for (std::size_t i = 0; i < longitudes.size(); ++i) {
    store->longitude[i] = longitudes[i];
    store->latitude[i] = latitudes[i];
  }
  store->length[0] = static_cast<std::int16_t>(longitudes.size());
  store->lineCount = 1;
  store->pointCount = static_cast<std::int16_t>(longitudes.size());
  int lost = 0;
  boundaryTextBytes(*store, &lost);
  return lost;
}

namespace {

void formZRange(SheetValues& sheet, const PointStore& points, int count) {
  sheet.zmin = kZRangeStart;
  sheet.zmax = -kZRangeStart;
  for (int i = 0; i < count; ++i) {
    sheet.zmin = std::min(sheet.zmin, points.z[i]);
    sheet.zmax = std::max(sheet.zmax, points.z[i]);
  }
}

}  // namespace

// ---- The dataset -------------------------------------------------------------

bool SurveySheetDataset::save() {
  if (!dirty_) return true;
  LoadedFile& f = *file_;
  Bytes bytes;
  int lost = 0;
  switch (f.kind) {
    case FileKind::PointFile: {
      SheetValues sheet = f.pointFile->sheet;
      bytes = pointFileBytes(f.pointFile->title, sheet, f.pointFile->points);
      break;
    }
    case FileKind::PointText:
      bytes = pointTextBytes(*f.pointText, &lost);
      break;
    case FileKind::BoundaryFile:
    case FileKind::BoundaryText: {
      auto store = std::make_unique<BoundaryStore>(f.boundary->store);
      // A file without a line has one empty line, as the importer writes it.
      if (store->lineCount == 0) {
        store->length[0] = 0;
        store->reservedLine[0] = 0;
        store->lineCount = 1;
      }
      if (f.kind == FileKind::BoundaryFile) {
        bytes = boundaryFileBytes(f.boundary->title, *store);
      } else {
        // A .LNA keeps each line's own label.
        std::vector<Label> labels = f.lineLabels;
        labels.resize(static_cast<std::size_t>(store->lineCount), padded<8>("LINE  1"));
        bytes = labelledBoundaryTextBytes(*store, labels.data(), &lost);
      }
      break;
    }
  }
  if (lost > 0) {
    // Each edit was checked to fit; this is a file whose own values did not.
    CPLError(CE_Failure, CPLE_AppDefined, "%s not written: %d values do not fit their text columns", name_.c_str(),
             lost);
    return false;
  }
  if (!writeWholeFile(name_, bytes)) return false;
  dirty_ = false;
  return true;
}

// ---- The layers --------------------------------------------------------------

OGRErr SurveySheetLayer::refuseEdit(const char* message) {
  CPLError(CE_Failure, CPLE_NotSupported, "%s: %s", GetDescription(), message);
  return OGRERR_FAILURE;
}

OGRErr SurveySheetLayer::ISetFeature(OGRFeature* feature) {
  if (!ds_.updating()) return refuseEdit("the file is open for reading only");
  int position = positionOf(feature->GetFID());
  if (position < 0) return OGRERR_NON_EXISTING_FEATURE;
  switch (content_) {
    case LayerContent::Points:
      return putPoint(position, feature);
    case LayerContent::Lines:
      return putLine(position, feature);
    case LayerContent::Sheet:
      return putSheet(feature);
  }
  return OGRERR_FAILURE;
}

OGRErr SurveySheetLayer::ICreateFeature(OGRFeature* feature) {
  if (!ds_.updating()) return refuseEdit("the file is open for reading only");
  if (content_ == LayerContent::Sheet) return refuseEdit("the sheet layer holds its one feature");
  int position = static_cast<int>(fids_.size());
  OGRErr err = content_ == LayerContent::Points ? putPoint(position, feature) : putLine(position, feature);
  if (err != OGRERR_NONE) return err;
  fids_.push_back(nextFid_++);
  feature->SetFID(fids_.back());
  return OGRERR_NONE;
}

OGRErr SurveySheetLayer::DeleteFeature(GIntBig fid) {
  if (!ds_.updating()) return refuseEdit("the file is open for reading only");
  if (content_ == LayerContent::Sheet) return refuseEdit("the sheet layer holds its one feature");
  int position = positionOf(fid);
  if (position < 0) return OGRERR_NON_EXISTING_FEATURE;
  if (content_ == LayerContent::Lines && file_.kind == FileKind::BoundaryText) {
    // A .LNA tells its lines apart by their labels alone.
    auto k = static_cast<std::size_t>(lineIndex_[static_cast<std::size_t>(position)]);
    const std::vector<Label>& labels = file_.lineLabels;
    if (k > 0 && k + 1 < labels.size() && labels[k - 1] == labels[k + 1]) {
      return refuseEdit(CPLSPrintf("feature " CPL_FRMT_GIB ": the lines before and after it have one label, and "
                                   "would read back as one line",
                                   fid));
    }
  }
  if (content_ == LayerContent::Points) {
    removePoint(position);
  } else {
    removeLine(position);
  }
  fids_.erase(fids_.begin() + position);
  ds_.changed();
  return OGRERR_NONE;
}

OGRErr SurveySheetLayer::CreateField(OGRFieldDefn* field, int) {
  return refuseEdit(CPLSPrintf("the file has no place for a field %s", field->GetNameRef()));
}

OGRErr SurveySheetLayer::SyncToDisk() { return ds_.save() ? OGRERR_NONE : OGRERR_FAILURE; }

OGRErr SurveySheetLayer::putPoint(int position, OGRFeature* feature) {
  bool grid = file_.kind == FileKind::PointFile;
  int count = itemCount();
  bool adding = position == count;
  GIntBig fid = adding ? nextFid_ : fids_[static_cast<std::size_t>(position)];
  if (adding && count == kMaxPoints) {
    return refuseEdit(
        CPLSPrintf("feature " CPL_FRMT_GIB ": %s", fid, damageText(file_.kind, Damage::TooManyPoints).c_str()));
  }
  const OGRGeometry* geometry = feature->GetGeometryRef();
  if (std::string problem = geometryProblem(geometry, wkbPoint); !problem.empty()) {
    return refuseEdit(CPLSPrintf("feature " CPL_FRMT_GIB " %s", fid, problem.c_str()));
  }
  const auto* point = geometry->toPoint();
  auto i = static_cast<std::size_t>(position);
  float oldZ = 0;
  Label oldLabel = blankText<8>();
  if (!adding) {
    oldZ = grid ? file_.pointFile->points.z[i] : file_.pointText->z[i];
    oldLabel = grid ? file_.pointFile->points.label[i] : file_.pointText->label[i];
  }
  // Z is the field z and, with Z_AS_GEOMETRY, the point's Z as well: the
  // one that was changed counts.
  double z = oldZ;
  int zField = feature->GetFieldIndex("z");
  bool fieldSet = zField >= 0 && feature->IsFieldSetAndNotNull(zField);
  double fieldZ = fieldSet ? feature->GetFieldAsDouble(zField) : 0.0;
  if (fieldSet && (adding || static_cast<float>(fieldZ) != oldZ)) {
    z = fieldZ;
  } else if (point->Is3D()) {
    z = point->getZ();
  }
  auto zValue = static_cast<float>(z);
  if (!std::isfinite(zValue)) {
    return refuseEdit(CPLSPrintf("feature " CPL_FRMT_GIB ": Z %g does not fit a single-precision value", fid, z));
  }
  Label label = oldLabel;
  if (auto text = fieldText(feature, "label")) {
    std::string problem = labelProblem(*text);
    if (!problem.empty()) return refuseEdit(CPLSPrintf("feature " CPL_FRMT_GIB ": %s", fid, problem.c_str()));
    label = padded<8>(*text);
  }
  bool same = !adding;
  if (grid) {
    // The file holds whole metres on its own grid.
    auto x = static_cast<float>(std::round(point->getX()));
    auto y = static_cast<float>(std::round(point->getY()));
    if (!std::isfinite(x) || !std::isfinite(y) || !mapToPacked(x, y, file_.pointFile->sheet.centralMeridian)) {
      return refuseEdit(CPLSPrintf("feature " CPL_FRMT_GIB ": %s", fid, outsideText().c_str()));
    }
    PointStore& p = file_.pointFile->points;
    same = same && p.x[i] == x && p.y[i] == y && p.z[i] == zValue && p.label[i] == label;
    p.x[i] = x;
    p.y[i] = y;
    p.z[i] = zValue;
    p.label[i] = label;
    SheetValues& sheet = file_.pointFile->sheet;
    if (adding) sheet.pointCount = static_cast<std::int16_t>(count + 1);
    if (!same) formZRange(sheet, p, std::max<int>(sheet.pointCount, 0));
  } else {
    if (!isPosition(point->getX(), point->getY())) {
      return refuseEdit(CPLSPrintf("feature " CPL_FRMT_GIB ": longitude %.12g, latitude %.12g is not a position in "
                                   "degrees",
                                   fid, point->getX(), point->getY()));
    }
    PackedAngle longitude = *packedOfDegrees(-point->getX());  // the files count longitudes west
    PackedAngle latitude = *packedOfDegrees(point->getY());
    PointText& t = *file_.pointText;
    if (lostInText(t.header, longitude, latitude, zValue) > 0) {
      return refuseEdit(CPLSPrintf("feature " CPL_FRMT_GIB ": a value does not fit the text file's columns", fid));
    }
    same = same && t.longitude[i] == longitude && t.latitude[i] == latitude && t.z[i] == zValue && t.label[i] == label;
    t.longitude[i] = longitude;
    t.latitude[i] = latitude;
    t.z[i] = zValue;
    t.label[i] = label;
    if (adding) t.count = count + 1;
  }
  if (!same) ds_.changed();
  return OGRERR_NONE;
}

void SurveySheetLayer::removePoint(int position) {
  int count = itemCount();
  auto shift = [&](auto* values) { std::copy(values + position + 1, values + count, values + position); };
  if (file_.kind == FileKind::PointFile) {
    PointStore& p = file_.pointFile->points;
    shift(p.x);
    shift(p.y);
    shift(p.z);
    shift(p.label);
    file_.pointFile->sheet.pointCount = static_cast<std::int16_t>(count - 1);
    formZRange(file_.pointFile->sheet, p, count - 1);
  } else {
    PointText& t = *file_.pointText;
    shift(t.longitude);
    shift(t.latitude);
    shift(t.z);
    shift(t.label);
    t.count = count - 1;
  }
}

OGRErr SurveySheetLayer::putLine(int position, OGRFeature* feature) {
  BoundaryStore& store = file_.boundary->store;
  bool adding = position == static_cast<int>(lineIndex_.size());
  GIntBig fid = adding ? nextFid_ : fids_[static_cast<std::size_t>(position)];
  if (adding && store.lineCount == kMaxLines) {
    return refuseEdit(
        CPLSPrintf("feature " CPL_FRMT_GIB ": %s", fid, damageText(file_.kind, Damage::TooManyLines).c_str()));
  }
  const OGRGeometry* geometry = feature->GetGeometryRef();
  if (std::string problem = geometryProblem(geometry, wkbLineString); !problem.empty()) {
    return refuseEdit(CPLSPrintf("feature " CPL_FRMT_GIB " %s", fid, problem.c_str()));
  }
  const auto* line = geometry->toLineString();
  int k = adding ? store.lineCount : lineIndex_[static_cast<std::size_t>(position)];
  int start = 0;
  for (int j = 0; j < k; ++j) start += std::abs(store.length[j]);
  int owned = adding ? 0 : std::abs(store.length[k]);
  int n = line->getNumPoints();
  if (store.pointCount - owned + n > kMaxBoundaryPoints) {
    return refuseEdit(
        CPLSPrintf("feature " CPL_FRMT_GIB ": %s", fid, damageText(file_.kind, Damage::TooManyPoints).c_str()));
  }
  std::vector<PackedAngle> longitudes, latitudes;
  for (int i = 0; i < n; ++i) {
    if (!isPosition(line->getX(i), line->getY(i))) {
      return refuseEdit(CPLSPrintf("feature " CPL_FRMT_GIB ", point %d: longitude %.12g, latitude %.12g is not a "
                                   "position in degrees",
                                   fid, i + 1, line->getX(i), line->getY(i)));
    }
    longitudes.push_back(*packedOfDegrees(-line->getX(i)));
    latitudes.push_back(*packedOfDegrees(line->getY(i)));
  }
  bool text = file_.kind == FileKind::BoundaryText;
  if (text && lostInText(longitudes, latitudes) > 0) {
    return refuseEdit(CPLSPrintf("feature " CPL_FRMT_GIB ": a value does not fit the text file's columns", fid));
  }
  // A .LNA line's label: its own, a new one, or LINE and its number.
  std::vector<Label>& labels = file_.lineLabels;
  auto at = static_cast<std::size_t>(k);
  Label label = blankText<8>();
  if (text) {
    label = adding || at >= labels.size() ? padded<8>(CPLSPrintf("LINE%3d", k + 1)) : labels[at];
    if (auto given = fieldText(feature, "label")) {
      std::string problem = labelProblem(*given);
      if (!problem.empty()) return refuseEdit(CPLSPrintf("feature " CPL_FRMT_GIB ": %s", fid, problem.c_str()));
      label = padded<8>(*given);
    }
    if ((at > 0 && at - 1 < labels.size() && labels[at - 1] == label) ||
        (!adding && at + 1 < labels.size() && labels[at + 1] == label)) {
      return refuseEdit(CPLSPrintf("feature " CPL_FRMT_GIB ": the line next to it has the label \"%s\", and the two "
                                   "would read back as one line",
                                   fid, shownText(trimmedText(label)).c_str()));
    }
  }
  if (!adding && owned == n && store.length[k] == n &&
      std::equal(longitudes.begin(), longitudes.end(), store.longitude + start) &&
      std::equal(latitudes.begin(), latitudes.end(), store.latitude + start) &&
      (!text || at >= labels.size() || labels[at] == label)) {
    return OGRERR_NONE;  // nothing the file holds changed
  }
  // The points after the line move to make room, or close up.
  int tail = store.pointCount - (start + owned);
  for (PackedAngle* values : {store.longitude, store.latitude}) {
    PackedAngle* from = values + start + owned;
    if (n < owned) std::copy(from, from + tail, values + start + n);
    if (n > owned) std::copy_backward(from, from + tail, values + start + n + tail);
  }
  std::copy(longitudes.begin(), longitudes.end(), store.longitude + start);
  std::copy(latitudes.begin(), latitudes.end(), store.latitude + start);
  store.length[k] = static_cast<std::int16_t>(n);
  store.pointCount = static_cast<std::int16_t>(store.pointCount - owned + n);
  if (adding) {
    store.reservedLine[k] = 0;
    store.lineCount = static_cast<std::int16_t>(k + 1);
    lineIndex_.push_back(k);
  }
  if (text) {
    if (at >= labels.size()) labels.resize(at + 1, blankText<8>());
    labels[at] = label;
  }
  ds_.changed();
  return OGRERR_NONE;
}

void SurveySheetLayer::removeLine(int position) {
  BoundaryStore& store = file_.boundary->store;
  int k = lineIndex_[static_cast<std::size_t>(position)];
  int start = 0;
  for (int j = 0; j < k; ++j) start += std::abs(store.length[j]);
  int owned = std::abs(store.length[k]);
  std::copy(store.longitude + start + owned, store.longitude + store.pointCount, store.longitude + start);
  std::copy(store.latitude + start + owned, store.latitude + store.pointCount, store.latitude + start);
  std::copy(store.length + k + 1, store.length + store.lineCount, store.length + k);
  std::copy(store.reservedLine + k + 1, store.reservedLine + store.lineCount, store.reservedLine + k);
  store.pointCount = static_cast<std::int16_t>(store.pointCount - owned);
  store.lineCount = static_cast<std::int16_t>(store.lineCount - 1);
  if (static_cast<int>(file_.lineLabels.size()) > k) file_.lineLabels.erase(file_.lineLabels.begin() + k);
  lineIndex_.erase(lineIndex_.begin() + position);
  for (int& line : lineIndex_) {
    if (line > k) --line;
  }
}

OGRErr SurveySheetLayer::putSheet(OGRFeature* feature) {
  PointHeader& header = file_.pointText->header;
  for (int row = 0; row < 4; ++row) {
    auto text = fieldText(feature, kRowField[row]);
    if (text && *text != formatDms(header.corners.rows[row])) {
      return refuseEdit(
          CPLSPrintf("sheet field %s: the corners are the file's own (its points stand on them); write a new file "
                     "with other corners",
                     kRowField[row]));
    }
  }
  bool grid = file_.kind == FileKind::PointFile;
  bool changed = false;
  int scaleField = feature->GetFieldIndex("scale");
  if (scaleField >= 0 && feature->IsFieldSetAndNotNull(scaleField)) {
    int scale = feature->GetFieldAsInteger(scaleField);
    if (scale != header.scale) {
      if (scale <= 0) return refuseEdit(CPLSPrintf("sheet scale %d: a map scale is above 0", scale));
      header.scale = scale;
      if (grid) file_.pointFile->sheet.scale = scale;
      changed = true;
    }
  }
  if (auto units = fieldText(feature, "units"); units && *units != trimmedText(header.units)) {
    std::string problem = textProblem(*units, 4);
    if (!problem.empty()) {
      return refuseEdit(CPLSPrintf("sheet units \"%s\" %s", shownText(*units).c_str(), problem.c_str()));
    }
    header.units = padded<4>(*units);
    if (grid) setTitleUnits(file_.pointFile->title, header.units);
    changed = true;
  }
  if (auto title = fieldText(feature, "title"); title && grid) {
    TitleBlock& block = file_.pointFile->title;
    std::array<char, kUnitsWordOffset> words;
    std::copy_n(block.begin(), words.size(), words.begin());
    if (*title != trimmedText(words)) {
      std::string problem = textProblem(*title, kUnitsWordOffset);
      if (!problem.empty()) {
        return refuseEdit(CPLSPrintf("sheet title \"%s\" %s", shownText(*title).c_str(), problem.c_str()));
      }
      words = padded<kUnitsWordOffset>(*title);
      std::copy(words.begin(), words.end(), block.begin());
      changed = true;
    }
  }
  if (changed) ds_.changed();
  return OGRERR_NONE;
}
