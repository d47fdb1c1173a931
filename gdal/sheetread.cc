// Reading: a file loaded whole, its layers served from the loaded stores.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "formats/boundarytext.h"
#include "formats/sheet.h"
#include "gdal/surveysheet.h"

namespace {

template <std::size_t N>
std::string trimmed(const std::array<char, N>& text) {
  std::string s(text.data(), N);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Words 1 to 19 of a title block; word 20 is the units of Z.
std::array<char, kUnitsWordOffset> titleWords(const TitleBlock& title) {
  std::array<char, kUnitsWordOffset> words;
  std::copy_n(title.begin(), words.size(), words.begin());
  return words;
}

}  // namespace

std::unique_ptr<LoadedFile> loadForOpen(FileKind kind, const std::vector<unsigned char>& bytes,
                                        const std::string& name) {
  auto file = std::make_unique<LoadedFile>(loadDataFile(kind, ByteView(bytes.data(), bytes.size())));
  if (file->damaged()) {
    CPLError(CE_Failure, CPLE_OpenFailed, "%s: %s", name.c_str(), describeDamage(kind, file->firstDamage()).c_str());
    return nullptr;
  }
  // What check warns of opens, and is said.
  for (const FileDamage& w : file->warnings)
    CPLError(CE_Warning, CPLE_AppDefined, "%s: %s", name.c_str(), placedMessage(kind, w).c_str());
  return file;
}

// ---- The dataset -------------------------------------------------------------

SurveySheetDataset::SurveySheetDataset(std::unique_ptr<LoadedFile> file, const ReadOptions& options,
                                       const std::string& name, bool update)
    : file_(std::move(file)), options_(options), name_(name), update_(update) {
  eAccess = update ? GA_Update : GA_ReadOnly;
  if (isPointKind(file_->kind)) {
    layers_.push_back(std::make_unique<SurveySheetLayer>(*this, *file_, options_, LayerContent::Points));
    layers_.push_back(std::make_unique<SurveySheetLayer>(*this, *file_, options_, LayerContent::Sheet));
  } else {
    layers_.push_back(std::make_unique<SurveySheetLayer>(*this, *file_, options_, LayerContent::Lines));
  }
}

SurveySheetDataset::~SurveySheetDataset() {
  // An edited file is written whole when it is closed (if a client's sync
  // has not written it already).
  if (dirty_) save();
}

OGRLayer* SurveySheetDataset::GetLayer(int index) {
  if (index < 0 || index >= GetLayerCount()) return nullptr;
  return layers_[static_cast<std::size_t>(index)].get();
}

// ---- The layers --------------------------------------------------------------

namespace {

void addField(OGRFeatureDefn* defn, const char* name, OGRFieldType type, int width = 0) {
  OGRFieldDefn field(name, type);
  field.SetWidth(width);
  defn->AddFieldDefn(&field);
}

}  // namespace

SurveySheetLayer::SurveySheetLayer(SurveySheetDataset& ds, LoadedFile& file, const ReadOptions& options,
                                   LayerContent content)
    : ds_(ds), file_(file), options_(options), content_(content) {
  bool grid = file.kind == FileKind::PointFile;
  switch (content) {
    case LayerContent::Points:
      defn_ = new OGRFeatureDefn(kPointsLayer);
      defn_->SetGeomType(options.zAsGeometry ? wkbPoint25D : wkbPoint);
      addField(defn_, "label", OFTString, 8);
      addField(defn_, "z", OFTReal);
      break;
    case LayerContent::Sheet:
      defn_ = new OGRFeatureDefn(kSheetLayer);
      defn_->SetGeomType(wkbPolygon);
      addField(defn_, "scale", OFTInteger);
      addField(defn_, "units", OFTString, 4);
      addField(defn_, "south", OFTString, 20);
      addField(defn_, "north", OFTString, 20);
      addField(defn_, "west", OFTString, 20);
      addField(defn_, "east", OFTString, 20);
      addField(defn_, "central_meridian", OFTReal);
      addField(defn_, "zmin", OFTReal);
      addField(defn_, "zmax", OFTReal);
      addField(defn_, "title", OFTString, static_cast<int>(kUnitsWordOffset));
      break;
    case LayerContent::Lines:
      defn_ = new OGRFeatureDefn(kLinesLayer);
      defn_->SetGeomType(wkbLineString);
      addField(defn_, "line", OFTInteger);
      if (file.kind == FileKind::BoundaryText) addField(defn_, "label", OFTString, 8);
      grid = false;
      // A negative count in a version-2 file is read as none; the edits,
      // which move points and lines by the counts, start from none too.
      file.boundary->store.pointCount = std::max<std::int16_t>(file.boundary->store.pointCount, 0);
      file.boundary->store.lineCount = std::max<std::int16_t>(file.boundary->store.lineCount, 0);
      for (int k = 0; k < file.boundary->store.lineCount; ++k) {
        if (file.boundary->store.length[k] >= 0) lineIndex_.push_back(k);  // a negative length: a skipped line
      }
      break;
  }
  defn_->Reference();
  SetDescription(defn_->GetName());
  if (grid) {
    srs_ = gridCrs(gridCentralMeridian(file.pointFile->sheet.centralMeridian), options.nad27);
  } else {
    srs_ = geographicCrs(options.nad27);
  }
  defn_->GetGeomFieldDefn(0)->SetSpatialRef(srs_);
  // Feature ids: a point's position in the file, a line's number, from 1;
  // they stay while the dataset is open, whatever is deleted or added.
  int served = content == LayerContent::Lines ? static_cast<int>(lineIndex_.size()) : itemCount();
  for (int i = 0; i < served; ++i) {
    fids_.push_back(content == LayerContent::Lines ? lineIndex_[static_cast<std::size_t>(i)] + 1 : i + 1);
  }
  nextFid_ = fids_.empty() ? 1 : fids_.back() + 1;
}

SurveySheetLayer::~SurveySheetLayer() {
  defn_->Release();
  srs_->Release();
}

int SurveySheetLayer::itemCount() const {
  switch (content_) {
    case LayerContent::Points:
      return file_.kind == FileKind::PointFile ? std::max<int>(file_.pointFile->sheet.pointCount, 0)
                                               : file_.pointText->count;
    case LayerContent::Sheet:
      return 1;
    case LayerContent::Lines:
      return static_cast<int>(lineIndex_.size());
  }
  return 0;
}

GIntBig SurveySheetLayer::GetFeatureCount(int force) {
  if (m_poFilterGeom == nullptr && m_poAttrQuery == nullptr) return itemCount();
  return OGRLayer::GetFeatureCount(force);
}

int SurveySheetLayer::TestCapability(const char* capability) {
  if (EQUAL(capability, OLCFastFeatureCount)) return m_poFilterGeom == nullptr && m_poAttrQuery == nullptr;
  if (EQUAL(capability, OLCRandomWrite)) return ds_.updating();
  if (EQUAL(capability, OLCSequentialWrite) || EQUAL(capability, OLCDeleteFeature)) {
    return ds_.updating() && content_ != LayerContent::Sheet;
  }
  return EQUAL(capability, OLCRandomRead);
}

OGRFeature* SurveySheetLayer::GetNextRawFeature() {
  if (next_ >= itemCount()) return nullptr;
  return makeFeature(next_++);
}

int SurveySheetLayer::positionOf(GIntBig fid) const {
  if (content_ == LayerContent::Sheet) return fid == 1 ? 0 : -1;
  auto at = std::find(fids_.begin(), fids_.end(), fid);
  return at == fids_.end() ? -1 : static_cast<int>(at - fids_.begin());
}

OGRFeature* SurveySheetLayer::GetFeature(GIntBig fid) {
  int position = positionOf(fid);
  return position < 0 ? nullptr : makeFeature(position);
}

OGRFeature* SurveySheetLayer::makeFeature(int index) {
  switch (content_) {
    case LayerContent::Points:
      return pointFeature(index);
    case LayerContent::Sheet:
      return sheetFeature();
    case LayerContent::Lines:
      return lineFeature(index);
  }
  return nullptr;
}

OGRFeature* SurveySheetLayer::pointFeature(int index) {
  auto* feature = new OGRFeature(defn_);
  auto i = static_cast<std::size_t>(index);
  feature->SetFID(fids_[i]);
  double x = 0, y = 0, z = 0;
  Label label;
  if (file_.kind == FileKind::PointFile) {
    const PointStore& p = file_.pointFile->points;
    x = p.x[i];
    y = p.y[i];
    z = p.z[i];
    label = p.label[i];
  } else {
    const PointText& t = *file_.pointText;
    x = -degreesOfPacked(t.longitude[i]);  // longitudes count west in the files
    y = degreesOfPacked(t.latitude[i]);
    z = t.z[i];
    label = t.label[i];
  }
  feature->SetField(0, trimmed(label).c_str());
  feature->SetField(1, z);
  auto* point = options_.zAsGeometry ? new OGRPoint(x, y, z) : new OGRPoint(x, y);
  point->assignSpatialReference(srs_);
  feature->SetGeometryDirectly(point);
  return feature;
}

OGRFeature* SurveySheetLayer::sheetFeature() {
  auto* feature = new OGRFeature(defn_);
  feature->SetFID(1);
  const PointHeader& header = file_.pointText->header;
  auto* ring = new OGRLinearRing();
  if (file_.kind == FileKind::PointFile) {
    const SheetValues& s = file_.pointFile->sheet;
    for (int k = 0; k <= 4; ++k) ring->addPoint(s.xc[k % 4], s.yc[k % 4]);
    feature->SetField("scale", s.scale);
    feature->SetField("units", trimmed(header.units).c_str());
    feature->SetField("central_meridian", gridCentralMeridian(s.centralMeridian));
    feature->SetField("zmin", s.zmin);
    feature->SetField("zmax", s.zmax);
    feature->SetField("title", trimmed(titleWords(file_.pointFile->title)).c_str());
  } else {
    const PointText& t = *file_.pointText;
    const CornerSet& c = header.corners;
    double south = degreesOfDms(c.rows[SouthernLatitude]);
    double north = degreesOfDms(c.rows[NorthernLatitude]);
    double west = -degreesOfDms(c.rows[WesternLongitude]);
    double east = -degreesOfDms(c.rows[EasternLongitude]);
    const double corner[5][2] = {{west, south}, {west, north}, {east, north}, {east, south}, {west, south}};
    for (const auto& p : corner) ring->addPoint(p[0], p[1]);
    feature->SetField("scale", header.scale);
    feature->SetField("units", trimmed(header.units).c_str());
    feature->SetField("central_meridian", gridCentralMeridian(file_.pointFile->sheet.centralMeridian));
    if (t.count > 0) {
      auto n = static_cast<std::size_t>(t.count);
      feature->SetField("zmin", static_cast<double>(*std::min_element(t.z, t.z + n)));
      feature->SetField("zmax", static_cast<double>(*std::max_element(t.z, t.z + n)));
    }
  }
  static constexpr const char* rowField[4] = {"south", "north", "west", "east"};
  for (int row = 0; row < 4; ++row) feature->SetField(rowField[row], formatDms(header.corners.rows[row]).c_str());
  auto* polygon = new OGRPolygon();
  polygon->addRingDirectly(ring);
  polygon->assignSpatialReference(srs_);
  feature->SetGeometryDirectly(polygon);
  return feature;
}

OGRFeature* SurveySheetLayer::lineFeature(int index) {
  const BoundaryStore& store = file_.boundary->store;
  int line = lineIndex_[static_cast<std::size_t>(index)];
  int start = 0;
  for (int k = 0; k < line; ++k) start += std::abs(store.length[k]);
  auto* feature = new OGRFeature(defn_);
  feature->SetFID(fids_[static_cast<std::size_t>(index)]);
  feature->SetField("line", line + 1);
  if (file_.kind == FileKind::BoundaryText) {
    feature->SetField("label", trimmed(file_.lineLabels[static_cast<std::size_t>(line)]).c_str());
  }
  auto* geometry = new OGRLineString();
  for (int i = start; i < start + store.length[line]; ++i) {
    geometry->addPoint(-degreesOfPacked(store.longitude[i]), degreesOfPacked(store.latitude[i]));
  }
  geometry->assignSpatialReference(srs_);
  feature->SetGeometryDirectly(geometry);
  return feature;
}
