// Reading: a file loaded whole, its layers served from the loaded stores.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/floatdecimal.h"
#include "formats/boundarytext.h"
#include "formats/sheet.h"
#include "gdal/surveysheet.h"

namespace {

// Trailing blanks go and leading ones stay: "AB" padded to eight characters gives "AB". For a text
// of blanks alone find_last_not_of returns npos, npos + 1 wraps to 0, and the erase leaves an
// empty string.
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

// Loads the bytes as the given kind. Damage raises an error naming the first fault and gives null;
// a file with mere warnings opens, with one CPLE_AppDefined warning for each.
std::unique_ptr<LoadedFile> loadForOpen(FileKind kind, ByteView bytes, const std::string& name) {
  auto file = std::make_unique<LoadedFile>(loadDataFile(kind, bytes));
  if (file->damaged()) {
    CPLError(CE_Failure, CPLE_OpenFailed, "%s: %s", name.c_str(), describeDamage(kind, file->firstDamage()).c_str());
    return nullptr;
  }
  // What check warns of opens, and is said.
  for (const FileDamage& w : file->warnings)
    CPLError(CE_Warning, CPLE_AppDefined, "%s: %s", name.c_str(), placedMessage(kind, w).c_str());
  return file;
}

// A plain widening would expose the float's binary tail: 0.1f would be served as
// 0.10000000149011612. Z values and the sheet's extent pass through here before they become field
// values or point heights.
double heldZ(float z) { return shortestDecimal(z); }

// ---- The dataset -------------------------------------------------------------

SurveySheetDataset::SurveySheetDataset(std::unique_ptr<SheetPlace> place, Bytes bytes, const FileIdentity& identity,
                                       std::unique_ptr<LoadedFile> file, const ReadOptions& options, bool update)
    : place_(std::move(place)),
      disk_(bytes),
      identity_(identity),
      bytes_(std::move(bytes)),
      file_(std::move(file)),
      options_(options),
      update_(update) {
  eAccess = update ? GA_Update : GA_ReadOnly;
  // A layer's constructor reads the dataset's file and options, so the layers are made only here,
  // once both are in place. Points is index 0 and Sheet index 1; a boundary file has its lines at
  // index 0.
  if (isPointKind(file_->kind)) {
    layers_.push_back(std::make_unique<SurveySheetLayer>(*this, LayerContent::Points));
    layers_.push_back(std::make_unique<SurveySheetLayer>(*this, LayerContent::Sheet));
  } else {
    layers_.push_back(std::make_unique<SurveySheetLayer>(*this, LayerContent::Lines));
  }
  // A dataset opened only to read leaves the directory as it found it.
  if (update_) place_->removeStaleTemporaries();
}

SurveySheetDataset::~SurveySheetDataset() {
  // Edits of a transaction that was not committed are dropped; other edits
  // are written whole when the dataset is closed (if a client's sync has not
  // written them already).
  if (transaction_) RollbackTransaction();
  if (unsaved()) save();
}

// The layer stays the dataset's own; an index out of range gives null.
OGRLayer* SurveySheetDataset::GetLayer(int index) {
  if (index < 0 || index >= GetLayerCount()) return nullptr;
  return layers_[static_cast<std::size_t>(index)].get();
}

int SurveySheetDataset::TestCapability(const char* capability) {
  return update_ && EQUAL(capability, ODsCTransactions);
}

void SurveySheetDataset::renumberLayers() {
  for (auto& layer : layers_) layer->renumber();
}

// A new identity alone is no change: a file that was touched, or rewritten with the same content,
// has a new time but equal bytes, and gives false. The file is read only when the identity
// differs. A file that can't be looked up or read also counts as unchanged.
bool SurveySheetDataset::changedSinceRead() const {
  if (transaction_ || unsaved()) return false;  // the save tells
  FileIdentity now;
  Bytes bytes;
  if (!place_->identity(now) || now == identity_) return false;
  return place_->read(bytes, now, kMaxSheetFileBytes) && bytes != disk_;
}

// Takes in what another process wrote, and does nothing while there are unsaved edits or an open
// transaction, which a reload would discard. The layers call it when a read starts, a count is
// asked for or a feature is fetched by id. When the file can't be looked up or read, what was
// loaded before goes on being served.
void SurveySheetDataset::refresh() {
  if (transaction_ || unsaved()) return;
  FileIdentity now;
  if (!place_->identity(now) || now == identity_) return;
  Bytes bytes;
  if (!place_->read(bytes, now, kMaxSheetFileBytes)) return;
  // Kept before the content is judged, so that a touched or damaged file is read, and warned of,
  // once and not at every call until it changes again.
  identity_ = now;
  // Equal bytes keep the loaded stores, and the feature ids with them.
  if (bytes == disk_) return;
  // Loaded beside the old file, which is replaced only once the new one proves undamaged. The kind
  // stays the one the dataset was opened with.
  auto file = std::make_unique<LoadedFile>(loadDataFile(file_->kind, ByteView(bytes.data(), bytes.size())));
  if (file->damaged()) {
    CPLError(CE_Warning, CPLE_AppDefined,
             "%s changed on disk and is now damaged (%s); its features as read before "
             "are served",
             place_->name().c_str(), describeDamage(file->kind, file->firstDamage()).c_str());
    return;
  }
  // The copy must come before the move, which would leave nothing in bytes to copy.
  disk_ = bytes;
  bytes_ = std::move(bytes);
  file_ = std::move(file);
  // Must follow the exchange of file_, since the ids are counted from the file now held.
  renumberLayers();
}

// ---- The layers --------------------------------------------------------------

namespace {

// A width of 0 sets no limit. AddFieldDefn copies the definition, so a local one will do.
void addField(OGRFeatureDefn* defn, const char* name, OGRFieldType type, int width = 0,
              OGRFieldSubType subType = OFSTNone) {
  OGRFieldDefn field(name, type);
  field.SetWidth(width);
  field.SetSubType(subType);
  defn->AddFieldDefn(&field);
}

// The values stand in the order of kExtentFields, as one index serves both; a change of order in
// one needs the same change in the other.
void setExtent(OGRFeature& feature, const SheetValues& sheet) {
  const float values[4] = {sheet.xmin, sheet.xmax, sheet.ymin, sheet.ymax};
  for (int k = 0; k < 4; ++k) feature.SetField(kExtentFields[k], heldZ(values[k]));
}

}  // namespace

SurveySheetLayer::SurveySheetLayer(SurveySheetDataset& ds, LayerContent content) : ds_(ds), content_(content) {
  const LoadedFile& file = ds.file();
  const ReadOptions& options = ds.options();
  // With LONLAT a .PTB's points are served in angles; its sheet stays on its grid.
  bool grid = file.kind == FileKind::PointFile && !(options.lonLat && content == LayerContent::Points);
  switch (content) {
    case LayerContent::Points:
      defn_ = new OGRFeatureDefn(kPointsLayer);
      defn_->SetGeomType(options.zAsGeometry ? wkbPoint25D : wkbPoint);
      // pointFeature() sets label and z by their indexes, 0 and 1, so these two must stay first
      // and in this order.
      addField(defn_, "label", OFTString, 8);
      addField(defn_, "z", OFTReal, 0, OFSTFloat32);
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
      // The meridian as the file stores it (radians, west positive): the
      // degrees above do not tell every stored value apart.
      addField(defn_, "central_meridian_stored", OFTReal);
      addField(defn_, "zmin", OFTReal, 0, OFSTFloat32);
      addField(defn_, "zmax", OFTReal, 0, OFSTFloat32);
      addField(defn_, "title", OFTString, static_cast<int>(kUnitsWordOffset));
      // The grid extent a version-2 file stores (a text file's: the one its
      // version-2 file would hold), so that another format carries it.
      for (const char* name : kExtentFields) addField(defn_, name, OFTReal, 0, OFSTFloat32);
      break;
    case LayerContent::Lines:
      defn_ = new OGRFeatureDefn(kLinesLayer);
      defn_->SetGeomType(wkbLineString);
      addField(defn_, "line", OFTInteger);
      // lineFeature() sets the label under this same condition.
      if (file.kind == FileKind::BoundaryText) addField(defn_, "label", OFTString, 8);
      grid = false;
      break;
  }
  // A new definition has a count of zero; this reference is the layer's own, dropped in the
  // destructor. Features hold references too, so one that outlives the layer keeps its definition.
  defn_->Reference();
  SetDescription(defn_->GetName());
  if (grid) {
    srs_ = gridCrs(gridCentralMeridian(file.pointFile->sheet.centralMeridian), options.nad27);
  } else {
    srs_ = geographicCrs(options.nad27);
  }
  defn_->GetGeomFieldDefn(0)->SetSpatialRef(srs_);
  renumber();
}

SurveySheetLayer::~SurveySheetLayer() {
  defn_->Release();
  srs_->Release();
}

// Points are numbered 1, 2, 3 and so on. Lines take their number in the file, so skipped ones
// leave gaps: lengths 5, -3, 4 give ids 1 and 3, and the next free id is 4. The lines can't be
// counted with itemCount(), which counts the very list cleared here.
void SurveySheetLayer::renumber() {
  fids_.clear();
  if (content_ == LayerContent::Lines) {
    for (int line : servedLines()) fids_.push_back(line + 1);
  } else {
    for (int i = 0; i < itemCount(); ++i) fids_.push_back(i + 1);
  }
  nextFid_ = fids_.empty() ? 1 : fids_.back() + 1;
}

// Puts back ids and next id together; the next id is given, not derived from the last one as
// renumber() does.
void SurveySheetLayer::restoreIds(std::vector<GIntBig> ids, GIntBig next) {
  fids_ = std::move(ids);
  nextFid_ = next;
}

// Gives indexes from 0 into the store, in file order. A line of length 0 is served, with an empty
// geometry.
std::vector<int> SurveySheetLayer::servedLines() const {
  // A negative length is a skipped line, which is not served; a negative
  // count in a version-2 file is read as none.
  const BoundaryStore& store = ds_.file().boundary->store;
  std::vector<int> lines;
  for (int k = 0; k < store.lineCount; ++k) {
    if (store.length[k] >= 0) lines.push_back(k);
  }
  return lines;
}

int SurveySheetLayer::itemCount() const {
  const LoadedFile& file = ds_.file();
  switch (content_) {
    case LayerContent::Points:
      return file.kind == FileKind::PointFile ? std::max<int>(file.pointFile->sheet.pointCount, 0)
                                              : file.pointText->count;
    case LayerContent::Sheet:
      return 1;
    case LayerContent::Lines:
      // Right only after renumber() has filled the ids.
      return static_cast<int>(fids_.size());
  }
  return 0;
}

void SurveySheetLayer::ResetReading() {
  ds_.refresh();
  next_ = 0;
}

// Without a filter the count comes straight from the store; with one, OGR's base class goes
// through the features.
GIntBig SurveySheetLayer::GetFeatureCount(int force) {
  ds_.refresh();
  if (m_poFilterGeom == nullptr && m_poAttrQuery == nullptr) return itemCount();
  return OGRLayer::GetFeatureCount(force);
}

int SurveySheetLayer::TestCapability(const char* capability) {
  if (EQUAL(capability, OLCFastFeatureCount)) return m_poFilterGeom == nullptr && m_poAttrQuery == nullptr;
  if (EQUAL(capability, OLCStringsAsUTF8)) return TRUE;
  if (EQUAL(capability, OLCRandomWrite) || EQUAL(capability, OLCTransactions)) return ds_.updating();
  // The sheet is one fixed feature: it can be rewritten, but none can be added or deleted.
  if (EQUAL(capability, OLCSequentialWrite) || EQUAL(capability, OLCDeleteFeature)) {
    return ds_.updating() && content_ != LayerContent::Sheet;
  }
  return EQUAL(capability, OLCRandomRead);
}

// The file is looked at again only at the start of a pass, so that this call doesn't exchange the
// features halfway through. next_ is a position, not a feature id.
OGRFeature* SurveySheetLayer::GetNextRawFeature() {
  if (next_ == 0) ds_.refresh();
  if (next_ >= itemCount()) return nullptr;
  return makeFeature(next_++);
}

// Turns an id into a position, or -1 when no feature has it. With ids 1 and 3, id 3 is at position
// 1 and id 2 gives -1.
int SurveySheetLayer::positionOf(GIntBig fid) const {
  if (content_ == LayerContent::Sheet) return fid == 1 ? 0 : -1;
  auto at = std::find(fids_.begin(), fids_.end(), fid);
  return at == fids_.end() ? -1 : static_cast<int>(at - fids_.begin());
}

OGRFeature* SurveySheetLayer::GetFeature(GIntBig fid) {
  // Comes before the search, because a reload renumbers the features.
  ds_.refresh();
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
  const LoadedFile& file = ds_.file();
  auto* feature = new OGRFeature(defn_);
  auto i = static_cast<std::size_t>(index);
  feature->SetFID(fids_[i]);
  double x = 0, y = 0;
  float z = 0;
  Label label;
  // Grid coordinates come from the .PTB's own store; text files, and a .PTB under LONLAT, are
  // served from the angles.
  if (file.kind == FileKind::PointFile && !ds_.options().lonLat) {
    const PointStore& p = file.pointFile->points;
    x = p.x[i];
    y = p.y[i];
    z = p.z[i];
    label = p.label[i];
  } else {
    // A .PTB's points were turned back into angles when it loaded, as
    // asc export writes them.
    const PointText& t = *file.pointText;
    x = -degreesOfPacked(t.longitude[i]);  // longitudes count west in the files
    y = degreesOfPacked(t.latitude[i]);
    z = t.z[i];
    label = t.label[i];
  }
  feature->SetField(0, decodedText(trimmed(label), ds_.options().encoding).c_str());
  feature->SetField(1, heldZ(z));
  auto* point = ds_.options().zAsGeometry ? new OGRPoint(x, y, heldZ(z)) : new OGRPoint(x, y);
  point->assignSpatialReference(srs_);
  // The feature takes ownership of the point.
  feature->SetGeometryDirectly(point);
  return feature;
}

OGRFeature* SurveySheetLayer::sheetFeature() {
  const LoadedFile& file = ds_.file();
  auto* feature = new OGRFeature(defn_);
  feature->SetFID(1);
  // The header is read from the text form and the sheet values from the version-2 form, whichever
  // kind was opened, so a loaded point file must hold both.
  const PointHeader& header = file.pointText->header;
  const std::string& encoding = ds_.options().encoding;
  auto* ring = new OGRLinearRing();
  if (file.kind == FileKind::PointFile) {
    const SheetValues& s = file.pointFile->sheet;
    // k % 4 runs 0, 1, 2, 3, 0 and so closes the ring on its first corner.
    for (int k = 0; k <= 4; ++k) ring->addPoint(s.xc[k % 4], s.yc[k % 4]);
    feature->SetField("scale", s.scale);
    feature->SetField("units", decodedText(trimmed(header.units), encoding).c_str());
    feature->SetField("central_meridian", gridCentralMeridian(s.centralMeridian));
    feature->SetField("central_meridian_stored", s.centralMeridian);
    feature->SetField("zmin", heldZ(s.zmin));
    feature->SetField("zmax", heldZ(s.zmax));
    setExtent(*feature, s);
    feature->SetField("title", decodedText(trimmed(titleWords(file.pointFile->title)), encoding).c_str());
  } else {
    const PointText& t = *file.pointText;
    const CornerSet& c = header.corners;
    double south = degreesOfDms(c.rows[SouthernLatitude]);
    double north = degreesOfDms(c.rows[NorthernLatitude]);
    // Longitudes are stored west positive and served east positive: 75 degrees becomes -75.
    double west = -degreesOfDms(c.rows[WesternLongitude]);
    double east = -degreesOfDms(c.rows[EasternLongitude]);
    const double corner[5][2] = {{west, south}, {west, north}, {east, north}, {east, south}, {west, south}};
    for (const auto& p : corner) ring->addPoint(p[0], p[1]);
    feature->SetField("scale", header.scale);
    feature->SetField("units", decodedText(trimmed(header.units), encoding).c_str());
    feature->SetField("central_meridian", gridCentralMeridian(file.pointFile->sheet.centralMeridian));
    feature->SetField("central_meridian_stored", file.pointFile->sheet.centralMeridian);
    setExtent(*feature, file.pointFile->sheet);
    // The Z range its .PTB will hold, formed when the file loaded.
    if (t.count > 0) {
      // Set only when there are points; on an empty text sheet both fields stay unset.
      feature->SetField("zmin", heldZ(file.pointFile->sheet.zmin));
      feature->SetField("zmax", heldZ(file.pointFile->sheet.zmax));
    }
  }
  // One index serves the names and the rows, so the names must keep the order of the rows.
  static constexpr const char* rowField[4] = {"south", "north", "west", "east"};
  for (int row = 0; row < 4; ++row) feature->SetField(rowField[row], formatDms(header.corners.rows[row]).c_str());
  auto* polygon = new OGRPolygon();
  polygon->addRingDirectly(ring);
  polygon->assignSpatialReference(srs_);
  feature->SetGeometryDirectly(polygon);
  return feature;
}

// The index is a position among the served lines, and must mean the same line in servedLines() and
// in the ids.
OGRFeature* SurveySheetLayer::lineFeature(int index) {
  const LoadedFile& file = ds_.file();
  const BoundaryStore& store = file.boundary->store;
  int line = servedLines()[static_cast<std::size_t>(index)];
  int start = 0;
  // A skipped line still takes up room in the coordinate arrays, hence the absolute value. With
  // lengths 5, -3, 4 the third line starts at 5 + 3 = 8 and covers points 8 to 11.
  for (int k = 0; k < line; ++k) start += std::abs(store.length[k]);
  auto* feature = new OGRFeature(defn_);
  feature->SetFID(fids_[static_cast<std::size_t>(index)]);
  feature->SetField("line", line + 1);
  if (file.kind == FileKind::BoundaryText) {
    feature->SetField(
        "label", decodedText(trimmed(file.lineLabels[static_cast<std::size_t>(line)]), ds_.options().encoding).c_str());
  }
  auto* geometry = new OGRLineString();
  for (int i = start; i < start + store.length[line]; ++i) {
    geometry->addPoint(-degreesOfPacked(store.longitude[i]), degreesOfPacked(store.latitude[i]));
  }
  geometry->assignSpatialReference(srs_);
  feature->SetGeometryDirectly(geometry);
  return feature;
}
