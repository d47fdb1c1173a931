// Update mode. An edit is checked against what the file kind can hold, so
// that a refusal names the feature and the field; then the whole file is
// formed anew with the formats' writers (a text file keeps every line the
// edit did not touch, byte for byte) and loaded back, and the edit is taken
// only when the new bytes load clean and hold what it meant. What a save
// writes is therefore always a file every tool reads clean. The file is
// written at a layer's sync, a transaction's commit or the close.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/textlines.h"
#include "formats/boundarytext.h"
#include "gdal/surveysheet.h"
#include "geometry/projection.h"
#include "ogr_spatialref.h"

namespace {

// The index is the row number in the header's corners.rows: putSheet compares field kRowField[row]
// with rows[row], so the order here has to follow that array.
constexpr const char* kRowField[4] = {"south", "north", "west", "east"};

// Ids are places in the file: after another open's save an id read before
// it may name another feature now.
constexpr const char* kChangedSinceRead =
    "another save changed the file since it was read; read its features again, then edit them";
constexpr const char* kReadOnly = "the file is open for reading only";
constexpr const char* kOneSheet = "the sheet layer holds its one feature";
constexpr const char* kNoTransaction = "no transaction is open";

// Trailing blanks are padding and are dropped. A text of blanks alone gives an empty string:
// find_last_not_of returns npos, and npos + 1 wraps to 0, so the erase starts at the first
// character.
template <std::size_t N>
std::string trimmedText(const std::array<char, N>& text) {
  std::string s(text.data(), N);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Fills up with blanks to N characters, and cuts without a word what is longer. Texts from a
// feature therefore pass labelProblem, unitsProblem or titleProblem first, which refuse one that
// is too long.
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

// True for a field set to null, not for one left unset: an unset field means "leave as it is",
// while null is an explicit value that some fields must refuse.
bool fieldIsNull(OGRFeature* feature, const char* name) {
  int i = feature->GetFieldIndex(name);
  return i >= 0 && feature->IsFieldSet(i) && feature->IsFieldNull(i);
}

// Gives nullopt for unset and for null alike, so a caller that must refuse null asks fieldIsNull
// as well.
std::optional<double> fieldReal(OGRFeature* feature, const char* name) {
  int i = feature->GetFieldIndex(name);
  if (i < 0 || !feature->IsFieldSetAndNotNull(i)) return std::nullopt;
  return feature->GetFieldAsDouble(i);
}

// Edits are made on such a copy, never on the loaded file, so a refusal at any later step needs no
// undoing: the draft is simply dropped.
template <typename T>
std::unique_ptr<T> copyOf(const T& value) {
  auto copy = std::make_unique<T>();
  *copy = value;
  return copy;
}

// An edit in the making: copies of the file's stores, to be changed, and for
// a text file, for each line of the new file, the line of the file as it
// stands that it keeps (-1: a line formed anew).
struct Draft {
  // The kind decides which store below is filled: text for a point text, grid for a point file,
  // boundary for both boundary kinds. The other pointers stay null.
  FileKind kind = FileKind::PointText;
  std::unique_ptr<PointText> text;
  std::unique_ptr<PointFile> grid;
  std::unique_ptr<BoundaryFile> boundary;
  // One label for each line of the boundary store, at the same index. Removing or adding a line
  // has to change both, or the labels slip onto the wrong lines.
  std::vector<Label> labels;
  // Entry 0 is the header line and entry 1 + i the line of point i, counted through the whole file
  // and across boundary lines. It stays empty for the kinds that are not text.
  std::vector<int> kept;
};

// Starts an edit as a draft equal to the file: stores copied, negative counts raised to 0 so that
// they can serve as array bounds, and each text line kept.
Draft draftOf(const LoadedFile& f, const Bytes& bytes) {
  Draft d;
  d.kind = f.kind;
  switch (f.kind) {
    case FileKind::PointText:
      d.text = copyOf(*f.pointText);
      break;
    case FileKind::PointFile:
      d.grid = copyOf(*f.pointFile);
      d.grid->sheet.pointCount = std::max<std::int16_t>(d.grid->sheet.pointCount, 0);
      break;
    case FileKind::BoundaryText:
    case FileKind::BoundaryFile: {
      d.boundary = copyOf(*f.boundary);
      BoundaryStore& store = d.boundary->store;
      // A negative count in a version-2 file is read as none; so do the edits.
      store.pointCount = std::max<std::int16_t>(store.pointCount, 0);
      store.lineCount = std::max<std::int16_t>(store.lineCount, 0);
      d.labels = f.lineLabels;
      // There may be fewer labels than store lines; blank ones fill up, so that a label can be
      // looked up by the store line's index.
      d.labels.resize(static_cast<std::size_t>(store.lineCount), blankText<8>());
      break;
    }
  }
  // At first line i keeps line i. A header and three points give 0, 1, 2, 3; removing the second
  // point leaves 0, 1, 3, and the new file's third line is then copied from the old file's fourth.
  if (isTextKind(f.kind)) {
    std::size_t end = 0;
    std::size_t lines = textLineSpans(bytes.data(), bytes.size(), &end).size();
    for (std::size_t i = 0; i < lines; ++i) d.kept.push_back(static_cast<int>(i));
  }
  return d;
}

// The formed text with the kept lines of the file as it stands in their
// places, and the file's end (its closing byte and what follows, if any) as
// it was.
Bytes keepLines(const Bytes& formed, const Bytes& current, const std::vector<int>& kept) {
  std::size_t formedEnd = 0, currentEnd = 0;  // formed ends in its closing byte
  auto made = textLineSpans(formed.data(), formed.size(), &formedEnd);
  auto had = textLineSpans(current.data(), current.size(), &currentEnd);
  Bytes out;
  out.reserve(formed.size() + current.size());
  for (std::size_t i = 0; i < made.size(); ++i) {
    // A line past the end of kept counts as formed anew.
    int k = i < kept.size() ? kept[i] : -1;
    if (k >= 0 && static_cast<std::size_t>(k) < had.size()) {
      const TextLineSpan& line = had[static_cast<std::size_t>(k)];
      out.insert(out.end(), current.begin() + static_cast<std::ptrdiff_t>(line.start),
                 current.begin() + static_cast<std::ptrdiff_t>(line.start + line.length));
      // The file's last line may lack a line end. When another line now follows it, as after
      // adding a point, it gets one here, or the two would run together.
      if (!line.ended && i + 1 < made.size()) out.insert(out.end(), kLineEnd, kLineEnd + kLineEndLength);
    } else {
      const TextLineSpan& line = made[i];
      out.insert(out.end(), formed.begin() + static_cast<std::ptrdiff_t>(line.start),
                 formed.begin() + static_cast<std::ptrdiff_t>(line.start + line.length));
    }
  }
  // The file's own end, with its closing byte or without one.
  out.insert(out.end(), current.begin() + static_cast<std::ptrdiff_t>(currentEnd), current.end());
  return out;
}

// The bytes of the drafted file; lost receives the fields a text file's
// columns could not hold.
Bytes formDraft(const Draft& d, const Bytes& current, int& lost) {
  lost = 0;
  switch (d.kind) {
    case FileKind::PointText:
      return keepLines(pointTextBytes(*d.text, &lost), current, d.kept);
    case FileKind::PointFile:
      return storedPointFileBytes(d.grid->title, d.grid->sheet, d.grid->points);
    case FileKind::BoundaryText:
    case FileKind::BoundaryFile:
      break;
  }
  // Points at the draft's own store, or at the changed copy below when the file has no line left;
  // the draft itself keeps its count of 0, which shapeProblem relies on.
  const BoundaryStore* store = &d.boundary->store;
  std::unique_ptr<BoundaryStore> oneLine;
  if (store->lineCount == 0) {
    // A file without a line has one empty line, as the importer writes it.
    oneLine = copyOf(*store);
    // The slot may still hold the length of the line just removed, since closing up the arrays
    // leaves the old last entry in place. Unless cleared, the empty line would claim points.
    oneLine->length[0] = 0;
    oneLine->reservedLine[0] = 0;
    oneLine->lineCount = 1;
    store = oneLine.get();
  }
  if (d.kind == FileKind::BoundaryFile) return boundaryFileBytes(d.boundary->title, *store);
  std::vector<Label> labels = d.labels;
  // The draft holds one label for each line, so this adds something only when the count was raised
  // from 0 to 1 above.
  labels.resize(static_cast<std::size_t>(store->lineCount), padded<8>("LINE  1"));
  return keepLines(labelledBoundaryTextBytes(*store, labels.data(), &lost), current, d.kept);
}

// Why the loaded file does not hold what the draft meant (a count, a line
// gone or merged with its neighbour); empty when it does.
std::string shapeProblem(const Draft& d, const LoadedFile& loaded) {
  switch (d.kind) {
    case FileKind::PointText:
      return loaded.pointText->count == d.text->count ? std::string()
                                                      : "the file would read back with another "
                                                        "number of points";
    case FileKind::PointFile:
      return loaded.pointFile->sheet.pointCount == d.grid->sheet.pointCount
                 ? std::string()
                 : "the file would read back with another number of points";
    case FileKind::BoundaryText:
    case FileKind::BoundaryFile:
      break;
  }
  const BoundaryStore& meant = d.boundary->store;
  const BoundaryStore& got = loaded.boundary->store;
  // A draft without lines is written with one empty line, so reading back none or one is right as
  // long as there are no points.
  if (meant.lineCount == 0) return got.lineCount <= 1 && got.pointCount == 0 ? "" : "the lines would not read back";
  bool same = got.lineCount == meant.lineCount && got.pointCount == meant.pointCount &&
              std::equal(meant.length, meant.length + meant.lineCount, got.length);
  if (same && d.kind == FileKind::BoundaryText) same = loaded.lineLabels == d.labels;
  return same ? std::string() : "the lines would read back otherwise (two neighbours with one label read as one line)";
}

// The line of store line k's first point, and how many points it owns.
int firstPointOf(const BoundaryStore& store, int k) {
  int start = 0;
  for (int j = 0; j < k; ++j) start += std::abs(store.length[j]);
  return start;
}

// A label no line of the file has: LINE and the first free number from the
// line's own.
Label freeLineLabel(const std::vector<Label>& labels, int number) {
  // The remainder keeps the number to three digits, so the label fits its eight characters; 999 is
  // followed by 0. With "LINE  4" taken, a search from 4 gives "LINE  5". After a full round of
  // 1000 numbers the loop ends with a label that may be in use; putLine still compares it with the
  // neighbours.
  for (int n = number;; ++n) {
    Label label = padded<8>(CPLSPrintf("LINE%3d", n % 1000));
    if (std::find(labels.begin(), labels.end(), label) == labels.end() || n >= number + 1000) return label;
  }
}

}  // namespace

// ---- The dataset -------------------------------------------------------------

void SurveySheetDataset::take(Bytes bytes, std::unique_ptr<LoadedFile> file) {
  bytes_ = std::move(bytes);
  file_ = std::move(file);
  // Compared with the bytes on disk rather than just set, so that an edit which undoes an earlier
  // one leaves nothing to save.
  unsaved_ = bytes_ != disk_;
}

// Success also means that there was nothing to do or that a transaction is open. On failure the
// function returns before the state below is changed, so the edits stay unsaved and a later save
// can try again.
bool SurveySheetDataset::save() {
  if (transaction_ || !unsaved()) return true;  // a transaction's edits wait for its commit
  FileIdentity written;
  if (!place_->replace(bytes_, &disk_, written)) return false;
  // The new bytes and identity become the state that later edits and saves are compared with.
  disk_ = bytes_;
  identity_ = written;
  unsaved_ = false;
  // A new open numbers the features from 1 again; so does this one.
  renumberLayers();
  return true;
}

OGRErr SurveySheetDataset::StartTransaction(int) {
  if (!update_) {
    CPLError(CE_Failure, CPLE_NotSupported, "%s: %s", GetDescription(), kReadOnly);
    return OGRERR_FAILURE;
  }
  if (transaction_) {
    CPLError(CE_Failure, CPLE_AppDefined, "%s: a transaction is already open", GetDescription());
    return OGRERR_FAILURE;
  }
  // Done before the snapshot is taken, so that a rollback returns to the state the transaction's
  // edits really started from.
  refresh();
  Snapshot snapshot;
  // The whole file is kept as bytes, together with the ids of each layer and its next free id, in
  // the order of layers_; the rollback puts them back by the same index.
  snapshot.bytes = bytes_;
  for (const auto& layer : layers_) {
    snapshot.ids.push_back(layer->ids());
    snapshot.nextIds.push_back(layer->nextId());
  }
  // Set last: from here on save() writes nothing and refused() has a place to note a refusal.
  transaction_ = std::move(snapshot);
  return OGRERR_NONE;
}

// Loads the file again from the snapshot's bytes and gives the layers their ids back. Features
// created since then lose their ids, and deleted ones regain theirs.
OGRErr SurveySheetDataset::RollbackTransaction() {
  if (!transaction_) {
    CPLError(CE_Failure, CPLE_AppDefined, "%s: %s", GetDescription(), kNoTransaction);
    return OGRERR_FAILURE;
  }
  Snapshot snapshot = std::move(*transaction_);
  transaction_.reset();
  // The bytes at the start loaded clean then, and load the same now.
  file_ =
      std::make_unique<LoadedFile>(loadDataFile(file_->kind, ByteView(snapshot.bytes.data(), snapshot.bytes.size())));
  // Moved only now, because the load above reads these bytes.
  bytes_ = std::move(snapshot.bytes);
  // Edits taken before the transaction began may still be waiting for a save, so the flag is
  // worked out again and not simply cleared.
  unsaved_ = bytes_ != disk_;
  for (std::size_t i = 0; i < layers_.size(); ++i) {
    layers_[i]->restoreIds(std::move(snapshot.ids[i]), snapshot.nextIds[i]);
  }
  return OGRERR_NONE;
}

// Notes the first refusal only, as the reason CommitTransaction will give. Outside a transaction
// there is nothing to note, and the refused edit stands alone.
void SurveySheetDataset::refused(const std::string& message) {
  if (transaction_ && transaction_->refusal.empty()) transaction_->refusal = message;
}

OGRErr SurveySheetDataset::CommitTransaction() {
  if (!transaction_) {
    CPLError(CE_Failure, CPLE_AppDefined, "%s: %s", GetDescription(), kNoTransaction);
    return OGRERR_FAILURE;
  }
  if (!transaction_->refusal.empty()) {
    // Whole or nothing: a transaction with a refused change keeps none.
    std::string refusal = transaction_->refusal;
    // This clears the transaction and the refusal in it, which is why the text was copied first.
    RollbackTransaction();
    CPLError(CE_Failure, CPLE_AppDefined,
             "%s not written: a change in the transaction was refused (%s); none of its changes is kept",
             GetDescription(), refusal.c_str());
    return OGRERR_FAILURE;
  }
  // Taken out of transaction_ before saving, as save() does nothing while a transaction is open;
  // kept at hand in case the write fails.
  Snapshot snapshot = std::move(*transaction_);
  transaction_.reset();
  if (save()) return OGRERR_NONE;
  // Nothing was written: the transaction's edits are dropped whole.
  transaction_ = std::move(snapshot);
  RollbackTransaction();
  return OGRERR_FAILURE;
}

// ---- The layers --------------------------------------------------------------

OGRErr SurveySheetLayer::refuseEdit(const char* message) {
  // Copied into a string at once, since CPLSPrintf hands out buffers that it uses again. It is
  // passed on through "%s", as labels and titles in it may contain percent signs.
  std::string refusal = CPLSPrintf("%s: %s", GetDescription(), message);
  CPLError(CE_Failure, CPLE_NotSupported, "%s", refusal.c_str());
  ds_.refused(refusal);
  return OGRERR_FAILURE;
}

OGRErr SurveySheetLayer::refuseFeature(GIntBig fid, const std::string& why) {
  return refuseEdit(CPLSPrintf("feature " CPL_FRMT_GIB ": %s", fid, why.c_str()));
}

OGRErr SurveySheetLayer::StartTransaction() { return ds_.StartTransaction(FALSE); }
OGRErr SurveySheetLayer::CommitTransaction() { return ds_.CommitTransaction(); }
OGRErr SurveySheetLayer::RollbackTransaction() { return ds_.RollbackTransaction(); }

// The checks run from the general to the particular. The change of the file by another save comes
// before the lookup of the id, which means nothing once the numbering may have moved.
OGRErr SurveySheetLayer::ISetFeature(OGRFeature* feature) {
  if (!ds_.updating()) return refuseEdit(kReadOnly);
  if (ds_.changedSinceRead()) return refuseEdit(kChangedSinceRead);
  int position = positionOf(feature->GetFID());
  // An unknown id goes back as its own code and not through refuseEdit, so it does not spoil an
  // open transaction.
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
  if (!ds_.updating()) return refuseEdit(kReadOnly);
  if (content_ == LayerContent::Sheet) return refuseEdit(kOneSheet);
  // A new feature does not depend on an id read earlier, so the layer is brought up to date here,
  // where an update or a deletion would be refused.
  ds_.refresh();
  // One past the last feature: putPoint and putLine know by this position that they are adding.
  int position = static_cast<int>(fids_.size());
  OGRErr err = content_ == LayerContent::Points ? putPoint(position, feature) : putLine(position, feature);
  if (err != OGRERR_NONE) return err;
  // The id is used up only after the edit was taken. The messages of a refused feature name
  // nextFid_, and the next attempt gets the same number.
  fids_.push_back(nextFid_++);
  feature->SetFID(fids_.back());
  return OGRERR_NONE;
}

OGRErr SurveySheetLayer::DeleteFeature(GIntBig fid) {
  if (!ds_.updating()) return refuseEdit(kReadOnly);
  if (content_ == LayerContent::Sheet) return refuseEdit(kOneSheet);
  if (ds_.changedSinceRead()) return refuseEdit(kChangedSinceRead);
  int position = positionOf(fid);
  if (position < 0) return OGRERR_NON_EXISTING_FEATURE;
  return removeItem(position, fid);
}

// Goes through refuseEdit like a refused feature, so asking for a field within a transaction makes
// its commit fail too.
OGRErr SurveySheetLayer::CreateField(OGRFieldDefn* field, int) {
  return refuseEdit(CPLSPrintf("the file has no place for a field %s", field->GetNameRef()));
}

// During a transaction this reports success without writing; the commit does the writing.
OGRErr SurveySheetLayer::SyncToDisk() { return ds_.save() ? OGRERR_NONE : OGRERR_FAILURE; }

namespace {

// Forms the drafted file and loads it back: the loaded file, or nullptr and
// why not.
std::unique_ptr<LoadedFile> loadDraft(const Draft& d, const Bytes& current, Bytes& formed, std::string& why) {
  int lost = 0;
  formed = formDraft(d, current, lost);
  if (lost > 0) {
    why = kPastColumns;
    return nullptr;
  }
  auto loaded = std::make_unique<LoadedFile>(loadDataFile(d.kind, ByteView(formed.data(), formed.size())));
  if (loaded->damaged()) {
    // The value's own words; a framing fault, where in the formed file.
    const FileDamage& first = loaded->firstDamage();
    why = isValueDamage(first.damage) ? damageText(d.kind, first.damage) : describeDamage(d.kind, first);
    return nullptr;
  }
  // Comes last because comparing counts and labels makes sense only for a file that loaded without
  // damage.
  why = shapeProblem(d, *loaded);
  if (!why.empty()) return nullptr;
  return loaded;
}

}  // namespace

// Returns the geometry itself where no transformation is needed, else a copy that transformed
// owns, so the caller must keep transformed alive while it uses the result. The geometry must not
// be null; the callers run geometryProblem first.
const OGRGeometry* SurveySheetLayer::inFileCrs(const OGRGeometry* geometry, std::unique_ptr<OGRGeometry>& transformed,
                                               std::string& why) const {
  const OGRSpatialReference* from = geometry->getSpatialReference();
  // A geometry that names no CRS, or an empty one, is taken to be in the file's CRS already.
  if (from == nullptr || from == srs_ || from->IsEmpty() || from->IsSame(srs_)) return geometry;
  CrsBridge bridge = bridgeCrs(from, srs_, ds_.options().nad27, ds_.options().coordinatesAsGiven);
  if (!bridge.why.empty()) {
    why = bridge.why;
    return nullptr;
  }
  // Neither a reason nor a transformation: the coordinates are used as they are.
  if (!bridge.transform) return geometry;
  // The feature belongs to the client, so its own geometry is left unchanged.
  transformed.reset(geometry->clone());
  if (transformed->transform(bridge.transform.get()) != OGRERR_NONE) {
    why = "its coordinates cannot be transformed to the file's CRS";
    return nullptr;
  }
  return transformed.get();
}

// Changes point number position, or adds one when position equals the count. The values are
// checked first, then the draft is changed, then loadDraft decides; the order lets a refusal name
// the feature and leave the file as it was.
OGRErr SurveySheetLayer::putPoint(int position, OGRFeature* feature) {
  const LoadedFile& file = ds_.file();
  bool grid = file.kind == FileKind::PointFile;
  int count = itemCount();
  bool adding = position == count;
  GIntBig fid = adding ? nextFid_ : fids_[static_cast<std::size_t>(position)];
  if (adding && count == kMaxPoints) return refuseFeature(fid, damageText(file.kind, Damage::TooManyPoints));
  const OGRGeometry* geometry = feature->GetGeometryRef();
  if (std::string problem = geometryProblem(geometry, wkbPoint); !problem.empty()) {
    return refuseEdit(CPLSPrintf("feature " CPL_FRMT_GIB " %s", fid, problem.c_str()));
  }
  std::unique_ptr<OGRGeometry> transformed;
  std::string why;
  geometry = inFileCrs(geometry, transformed, why);
  if (geometry == nullptr) return refuseFeature(fid, why);
  const auto* point = geometry->toPoint();
  auto i = static_cast<std::size_t>(position);
  // What the point keeps where the feature says nothing; a new point starts with Z 0 and a blank
  // label.
  float oldZ = 0;
  Label oldLabel = blankText<8>();
  if (!adding) {
    oldZ = grid ? file.pointFile->points.z[i] : file.pointText->z[i];
    oldLabel = grid ? file.pointFile->points.label[i] : file.pointText->label[i];
  }
  if (fieldIsNull(feature, "z")) return refuseFeature(fid, "field z is null; every point of the file has a Z");
  // Z is the field z and, with Z_AS_GEOMETRY, the point's Z as well: the
  // one that was changed counts.
  double z = oldZ;
  std::optional<double> fieldZ = fieldReal(feature, "z");
  // Compared in single precision, as the file holds it, so a field read and handed back counts as
  // unchanged. With 12.5 in the file, a field of 12.5 and a point Z of 14 give 14; a field of 13
  // gives 13 whatever the point's Z is.
  if (fieldZ && (adding || static_cast<float>(*fieldZ) != oldZ)) {
    z = *fieldZ;
  } else if (point->Is3D()) {
    z = point->getZ();
  }
  if (std::string problem = zProblem(z); !problem.empty()) return refuseFeature(fid, problem);
  auto zValue = static_cast<float>(z);
  Label label = oldLabel;
  const std::string& encoding = ds_.options().encoding;
  if (auto text = fieldText(feature, "label")) {
    std::string problem = labelProblem(*text, encoding);
    if (!problem.empty()) return refuseFeature(fid, problem);
    // labelProblem has passed the text, so encodedText has a value here and the text fits. A null
    // label arrives as an empty text and becomes blanks.
    label = padded<8>(*encodedText(*text, encoding));
  }
  Draft d = draftOf(file, ds_.bytes());
  if (grid) {
    // The file holds whole metres on its own grid.
    // A coordinate the file holds already stays as it is, a new one is
    // taken to a whole metre.
    auto x = static_cast<float>(std::round(point->getX()));
    auto y = static_cast<float>(std::round(point->getY()));
    // A file can hold a coordinate that is not whole. With 500123.5 in the file, moving the point
    // north alone must not turn its x into 500124.
    if (!adding && point->getX() == file.pointFile->points.x[i]) x = file.pointFile->points.x[i];
    if (!adding && point->getY() == file.pointFile->points.y[i]) y = file.pointFile->points.y[i];
    // The point must also have a position on the globe, so its grid coordinates are taken back to
    // angles as a test.
    if (!std::isfinite(x) || !std::isfinite(y) || !mapToPacked(x, y, file.pointFile->sheet.centralMeridian)) {
      return refuseFeature(fid, outsideText());
    }
    PointStore& p = d.grid->points;
    // Nothing changed, so the file is not formed anew and stays free of unsaved edits.
    if (!adding && p.x[i] == x && p.y[i] == y && p.z[i] == zValue && p.label[i] == label) return OGRERR_NONE;
    p.x[i] = x;
    p.y[i] = y;
    p.z[i] = zValue;
    p.label[i] = label;
    SheetValues& sheet = d.grid->sheet;
    if (adding) sheet.pointCount = static_cast<std::int16_t>(count + 1);
    // The sheet's Z range follows from its points and is worked out over all of them, after the
    // new Z and the new count are in place.
    formZRange(sheet, p.z, sheet.pointCount);
  } else {
    if (std::string problem = positionProblem(point->getX(), point->getY()); !problem.empty()) {
      return refuseFeature(fid, problem);
    }
    // A longitude of -117.5 is stored as 117.5. positionProblem has already found that both values
    // can be packed, so neither is empty here.
    PackedAngle longitude = *packedOfDegrees(-point->getX());  // the files count longitudes west
    PackedAngle latitude = *packedOfDegrees(point->getY());
    PointText& t = *d.text;
    // The packed values are compared, so a move too small to change them is no edit.
    if (!adding && t.longitude[i] == longitude && t.latitude[i] == latitude && t.z[i] == zValue &&
        t.label[i] == label) {
      return OGRERR_NONE;
    }
    t.longitude[i] = longitude;
    t.latitude[i] = latitude;
    t.z[i] = zValue;
    t.label[i] = label;
    if (adding) {
      t.count = count + 1;
      // One entry for the header and one for each point; the new last entry is -1 and gets the
      // formed line.
      d.kept.resize(static_cast<std::size_t>(t.count) + 1, -1);
    } else {
      // Only this point's line is written anew. The 1 steps over the header.
      d.kept[1 + i] = -1;
    }
  }
  Bytes formed;
  auto loaded = loadDraft(d, ds_.bytes(), formed, why);
  if (!loaded) return refuseFeature(fid, why);
  // The file model's own warning of a point outside the sheet's corners.
  bool outside = std::any_of(loaded->warnings.begin(), loaded->warnings.end(), [&](const FileDamage& w) {
    // This warning's count is matched with the point's index from 0, so that other points outside
    // the sheet, warned of in the same load, say nothing about this edit.
    return w.damage == Damage::OutsideSheet && w.count == static_cast<long>(i);
  });
  // Moves loaded away, which is why its warnings were searched before. The edit is already taken
  // when the warning goes out.
  ds_.take(std::move(formed), std::move(loaded));
  if (outside) {
    CPLError(CE_Warning, CPLE_AppDefined, "%s: feature " CPL_FRMT_GIB ": the point lies outside the sheet's corners",
             GetDescription(), fid);
  }
  return OGRERR_NONE;
}

// Takes the item out of each parallel array, then forms and loads the file as the put methods do.
// The arrays must all close up alike, or values would pass to the wrong neighbours.
OGRErr SurveySheetLayer::removeItem(int position, GIntBig fid) {
  const LoadedFile& file = ds_.file();
  Draft d = draftOf(file, ds_.bytes());
  if (content_ == LayerContent::Points) {
    int count = itemCount();
    // Moves the later values down by one: with 5 points and position 2, values 3 and 4 go to 2 and
    // 3. The old last value stays behind, beyond the new count.
    auto shift = [&](auto* values) { std::copy(values + position + 1, values + count, values + position); };
    if (d.grid) {
      PointStore& p = d.grid->points;
      shift(p.x);
      shift(p.y);
      shift(p.z);
      shift(p.label);
      d.grid->sheet.pointCount = static_cast<std::int16_t>(count - 1);
      // The removed point may have been the lowest or the highest, so the range is formed again
      // from those that are left.
      formZRange(d.grid->sheet, p.z, count - 1);
    } else {
      PointText& t = *d.text;
      shift(t.longitude);
      shift(t.latitude);
      shift(t.z);
      shift(t.label);
      t.count = count - 1;
      d.kept.erase(d.kept.begin() + 1 + position);
    }
  } else {
    BoundaryStore& store = d.boundary->store;
    // A feature's position in the layer need not be its line's index in the store; servedLines
    // translates, and all that follows uses the store's index.
    int k = servedLines()[static_cast<std::size_t>(position)];
    auto at = static_cast<std::size_t>(k);
    // With labels A, B, A, removing B would put the two A lines side by side.
    if (file.kind == FileKind::BoundaryText && k > 0 && at + 1 < d.labels.size() &&
        d.labels[at - 1] == d.labels[at + 1]) {
      // A .LNA tells its lines apart by their labels alone.
      return refuseFeature(fid, "the lines before and after it have one label, and would read back as one line");
    }
    // Both are read before the lengths close up below, as they depend on the old entries.
    int start = firstPointOf(store, k);
    int owned = std::abs(store.length[k]);
    std::copy(store.longitude + start + owned, store.longitude + store.pointCount, store.longitude + start);
    std::copy(store.latitude + start + owned, store.latitude + store.pointCount, store.latitude + start);
    std::copy(store.length + k + 1, store.length + store.lineCount, store.length + k);
    std::copy(store.reservedLine + k + 1, store.reservedLine + store.lineCount, store.reservedLine + k);
    // The counts go down only after the copies, which need the old ones as their ends.
    store.pointCount = static_cast<std::int16_t>(store.pointCount - owned);
    store.lineCount = static_cast<std::int16_t>(store.lineCount - 1);
    d.labels.erase(d.labels.begin() + k);
    // Each point has its own text line. With lengths 3, 2 and 4, removing the second line starts
    // at point 3 and drops entries 4 and 5.
    if (!d.kept.empty()) d.kept.erase(d.kept.begin() + 1 + start, d.kept.begin() + 1 + start + owned);
  }
  Bytes formed;
  std::string why;
  auto loaded = loadDraft(d, ds_.bytes(), formed, why);
  if (!loaded) return refuseFeature(fid, why);
  ds_.take(std::move(formed), std::move(loaded));
  // Only once the edit is taken. The features after it move up one place but keep their ids.
  fids_.erase(fids_.begin() + position);
  return OGRERR_NONE;
}

// Replaces the points and label of one line, or adds a line at the end of the store. All points
// are checked and packed before the store is touched; then the later points are moved, the new
// ones put in and the counts set.
OGRErr SurveySheetLayer::putLine(int position, OGRFeature* feature) {
  const LoadedFile& file = ds_.file();
  bool text = file.kind == FileKind::BoundaryText;
  Draft d = draftOf(file, ds_.bytes());
  BoundaryStore& store = d.boundary->store;
  std::vector<int> lines = servedLines();
  bool adding = position == static_cast<int>(lines.size());
  GIntBig fid = adding ? nextFid_ : fids_[static_cast<std::size_t>(position)];
  if (adding && store.lineCount == kMaxLines) return refuseFeature(fid, damageText(file.kind, Damage::TooManyLines));
  const OGRGeometry* geometry = feature->GetGeometryRef();
  if (std::string problem = geometryProblem(geometry, wkbLineString); !problem.empty()) {
    return refuseEdit(CPLSPrintf("feature " CPL_FRMT_GIB " %s", fid, problem.c_str()));
  }
  std::unique_ptr<OGRGeometry> transformed;
  std::string why;
  geometry = inFileCrs(geometry, transformed, why);
  if (geometry == nullptr) return refuseFeature(fid, why);
  const auto* line = geometry->toLineString();
  // A new line goes after the last line of the store, not after the last one served: the two
  // counts can differ.
  int k = adding ? store.lineCount : lines[static_cast<std::size_t>(position)];
  if (auto number = fieldReal(feature, "line"); number && *number != k + 1) {
    return refuseFeature(
        fid, CPLSPrintf("field line is %.12g: a line's number is its place in the file, %d", *number, k + 1));
  }
  int start = firstPointOf(store, k);
  int owned = adding ? 0 : std::abs(store.length[k]);
  int n = line->getNumPoints();
  // The line's old points make way for the new ones, so only the difference counts: replacing 10
  // points by 12 needs room for 2.
  if (store.pointCount - owned + n > kMaxBoundaryPoints) {
    return refuseFeature(fid, damageText(file.kind, Damage::TooManyPoints));
  }
  if (text && n == 0) {
    return refuseFeature(fid, "a line of a boundary text file has at least one point (its points are its lines)");
  }
  std::vector<PackedAngle> longitudes, latitudes;
  for (int i = 0; i < n; ++i) {
    if (std::string problem = positionProblem(line->getX(i), line->getY(i)); !problem.empty()) {
      return refuseEdit(CPLSPrintf("feature " CPL_FRMT_GIB ", point %d: %s", fid, i + 1, problem.c_str()));
    }
    longitudes.push_back(*packedOfDegrees(-line->getX(i)));
    latitudes.push_back(*packedOfDegrees(line->getY(i)));
  }
  // A .LNA line's label: its own, a new one, or LINE and a number no other
  // line has.
  std::vector<Label>& labels = d.labels;
  auto at = static_cast<std::size_t>(k);
  Label label = blankText<8>();
  if (text) {
    // An existing line keeps its label and a new one gets a free number, unless the feature gives
    // a label, which replaces either.
    label = adding ? freeLineLabel(labels, k + 1) : labels[at];
    const std::string& encoding = ds_.options().encoding;
    if (auto given = fieldText(feature, "label")) {
      std::string problem = labelProblem(*given, encoding);
      if (!problem.empty()) return refuseFeature(fid, problem);
      label = padded<8>(*encodedText(*given, encoding));
    }
    // Only neighbours matter: the same label further off does not join two lines. A new line has a
    // neighbour on one side only.
    if ((at > 0 && labels[at - 1] == label) || (!adding && at + 1 < labels.size() && labels[at + 1] == label)) {
      return refuseFeature(fid, sameLabelText("the line next to it", trimmedText(label)));
    }
  }
  // The length is compared with its sign as well. A line stored with -3 and given the same 3
  // points is still an edit, and its length becomes 3.
  if (!adding && owned == n && store.length[k] == n &&
      std::equal(longitudes.begin(), longitudes.end(), store.longitude + start) &&
      std::equal(latitudes.begin(), latitudes.end(), store.latitude + start) && (!text || labels[at] == label)) {
    return OGRERR_NONE;  // nothing the file holds changed
  }
  // The points after the line move to make room, or close up.
  int tail = store.pointCount - (start + owned);
  for (PackedAngle* values : {store.longitude, store.latitude}) {
    PackedAngle* from = values + start + owned;
    if (n < owned) std::copy(from, from + tail, values + start + n);
    // When the line grows, the two ranges can overlap with the target further on, so the copy runs
    // from the end; a forward copy would overwrite points not yet moved. This has to happen before
    // the new points are written.
    if (n > owned) std::copy_backward(from, from + tail, values + start + n + tail);
  }
  std::copy(longitudes.begin(), longitudes.end(), store.longitude + start);
  std::copy(latitudes.begin(), latitudes.end(), store.latitude + start);
  store.length[k] = static_cast<std::int16_t>(n);
  store.pointCount = static_cast<std::int16_t>(store.pointCount - owned + n);
  if (adding) {
    // The slot lies beyond the old count and may hold a value left by an earlier line.
    store.reservedLine[k] = 0;
    store.lineCount = static_cast<std::int16_t>(k + 1);
    labels.push_back(label);
  } else {
    labels[at] = label;
  }
  if (text) {
    // The entries of the old points give way to one -1 for each new point, so the whole line is
    // formed anew even if one point moved. The lines around it keep their bytes.
    auto first = d.kept.begin() + 1 + start;
    d.kept.erase(first, first + owned);
    d.kept.insert(d.kept.begin() + 1 + start, static_cast<std::size_t>(n), -1);
  }
  Bytes formed;
  auto loaded = loadDraft(d, ds_.bytes(), formed, why);
  if (!loaded) return refuseFeature(fid, why);
  ds_.take(std::move(formed), std::move(loaded));
  return OGRERR_NONE;
}

OGRErr SurveySheetLayer::putSheet(OGRFeature* feature) {
  const LoadedFile& file = ds_.file();
  bool grid = file.kind == FileKind::PointFile;
  // Read for both kinds of file, so a loaded point file must have its pointText filled too.
  const PointHeader& header = file.pointText->header;
  for (int row = 0; row < 4; ++row) {
    auto text = fieldText(feature, kRowField[row]);
    // The sheet's feature can be read, changed in one field and handed back, so a corner equal to
    // the held one passes. A null corner arrives as an empty text and is refused.
    if (text && *text != formatDms(header.corners.rows[row])) {
      return refuseEdit(
          CPLSPrintf("sheet field %s: the corners are the file's own (its points stand on them); write a new file "
                     "with other corners",
                     kRowField[row]));
    }
  }
  // What follows from the corners and the points is not the sheet's to set.
  std::unique_ptr<OGRFeature> served(sheetFeature());
  for (const char* name :
       {"central_meridian", "zmin", "zmax", kExtentFields[0], kExtentFields[1], kExtentFields[2], kExtentFields[3]}) {
    // Unset and null both pass as "not given". A given value must equal the one the layer itself
    // serves.
    std::optional<double> given = fieldReal(feature, name);
    std::optional<double> held = fieldReal(served.get(), name);
    if (given && given != held) {
      return refuseEdit(CPLSPrintf("sheet field %s: it follows from the file's %s and is not set on its own", name,
                                   name[0] == 'z' ? "points" : "corners"));
    }
  }
  const OGRGeometry* polygon = feature->GetGeometryRef();
  // A feature without a polygon leaves the corners alone; one that has a polygon must match the
  // served one.
  if (polygon != nullptr && !polygon->Equals(served->GetGeometryRef())) {
    return refuseEdit(
        "sheet polygon: it is the sheet's corners, which are the file's own; write a new file with other corners");
  }
  Draft d = draftOf(file, ds_.bytes());
  bool changed = false;
  std::optional<double> scale = fieldReal(feature, "scale");
  // fieldReal gives nothing for null, so without this test a null scale would pass as unchanged.
  if (fieldIsNull(feature, "scale")) return refuseEdit("sheet field scale is null; the file holds a map scale");
  std::int32_t oldScale = grid ? file.pointFile->sheet.scale : header.scale;
  if (scale && *scale != oldScale) {
    if (*scale <= 0) return refuseEdit(CPLSPrintf("sheet scale %.12g: a map scale is above 0", *scale));
    // Checked before the cast, which is undefined for a value out of range. 24000.5 differs from
    // its floor and is refused; so is a NaN, which equals nothing, not even its own floor.
    if (*scale > INT32_MAX || *scale != std::floor(*scale)) {
      return refuseEdit(CPLSPrintf("sheet scale %.12g: a map scale is a whole number", *scale));
    }
    auto value = static_cast<std::int32_t>(*scale);
    if (grid) {
      d.grid->sheet.scale = value;
    } else {
      d.text->header.scale = value;
    }
    changed = true;
  }
  const std::string& encoding = ds_.options().encoding;
  // Compared as decoded text, so that handing back what was read is no change and the held bytes
  // stay, even if encoding them again would give others.
  if (auto units = fieldText(feature, "units"); units && *units != decodedText(trimmedText(header.units), encoding)) {
    if (std::string problem = unitsProblem(*units, encoding); !problem.empty()) return refuseEdit(problem.c_str());
    Units held = padded<4>(*encodedText(*units, encoding));
    // A point file keeps its units inside the title block, a point text in its header.
    if (grid) {
      setTitleUnits(d.grid->title, held);
    } else {
      d.text->header.units = held;
    }
    changed = true;
  }
  if (auto title = fieldText(feature, "title")) {
    if (!grid) {
      // An empty or null title passes, as it asks for nothing the file lacks.
      if (!title->empty()) return refuseEdit("sheet field title: an observed point text file holds no title");
    } else {
      TitleBlock& block = d.grid->title;
      // The title takes only the first kUnitsWordOffset characters of the block. Just these are
      // copied back, so units set a moment ago in the same block are kept.
      std::array<char, kUnitsWordOffset> words;
      std::copy_n(block.begin(), words.size(), words.begin());
      if (*title != decodedText(trimmedText(words), encoding)) {
        if (std::string problem = titleProblem(*title, encoding); !problem.empty()) return refuseEdit(problem.c_str());
        words = padded<kUnitsWordOffset>(*encodedText(*title, encoding));
        std::copy(words.begin(), words.end(), block.begin());
        changed = true;
      }
    }
  }
  if (!changed) return OGRERR_NONE;
  // Scale and units stand in the header line, so that line alone is formed anew and the points
  // keep their bytes.
  if (!grid) d.kept[0] = -1;
  Bytes formed;
  std::string why;
  auto loaded = loadDraft(d, ds_.bytes(), formed, why);
  if (!loaded) return refuseEdit(why.c_str());
  ds_.take(std::move(formed), std::move(loaded));
  return OGRERR_NONE;
}
