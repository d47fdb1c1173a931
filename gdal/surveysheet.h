// The SurveySheet vector driver: the four survey file kinds as GDAL datasets.
//
// Reading loads a whole file with the formats' whole-file readers and serves
// features from the loaded stores; writing gathers the features, forms the
// file with the whole-file writers when the dataset is closed, and writes it
// under a temporary name that is renamed when complete.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/boundaryfile.h"
#include "formats/loadedfile.h"
#include "formats/pointfile.h"
#include "formats/pointtext.h"
#include "gdal/sheetplace.h"
#include "geometry/angles.h"
#include "ogr_spatialref.h"
#include "ogrsf_frmts.h"

inline constexpr const char* kDriverName = "SurveySheet";

// Larger than any file the stores can hold, by far; a larger file is refused
// before it is read.
inline constexpr std::size_t kMaxSheetFileBytes = 16 * 1024 * 1024;

// Texts (labels, units, titles) are UTF-8 for clients and in the file's
// encoding in the file: by default ISO-8859-1, as a file without a word of
// its encoding is read elsewhere too.
inline constexpr const char* kDefaultEncoding = "ISO-8859-1";

// Layer names and fields.
inline constexpr const char* kPointsLayer = "points";
inline constexpr const char* kSheetLayer = "sheet";
inline constexpr const char* kLinesLayer = "lines";
// The sheet layer's fields of the stored grid extent.
inline constexpr const char* kExtentFields[4] = {"xmin", "xmax", "ymin", "ymax"};

// ---- Conversions (sheetconvert.cc) -------------------------------------------

// The sheet grid's central meridian in degrees, east positive (the file holds
// radians, west positive).
double gridCentralMeridian(double centralMeridianRadians);
// The CRS of the geographic kinds and of the sheet grid; NAD27 binds the
// Clarke 1866 ellipsoid to that datum. The caller owns them (Release()).
OGRSpatialReference* geographicCrs(bool nad27);
OGRSpatialReference* gridCrs(double centralMeridianEast, bool nad27);

// What a layer's CRS means for writing.
// Foreign: another CRS, which a transformation may bring to the file's.
enum class CrsRole { Geographic, Grid, Foreign };
struct CrsUse {
  CrsRole role = CrsRole::Geographic;
  double centralMeridianEast = 0;  // Grid
  // Geographic: how a foreign CRS's coordinates reach the file's longitudes
  // and latitudes; none when they are the file's already.
  std::shared_ptr<OGRCoordinateTransformation> toFile;
};
CrsUse classifyCrs(const OGRSpatialReference* srs);

// How coordinates in one CRS reach a file's: as they are (no transform, no
// why), by a transformation, or not at all (why). Between two datums a
// transformation is defined only when the file's datum is known; asGiven
// takes the numbers as they are where none is.
struct CrsBridge {
  std::unique_ptr<OGRCoordinateTransformation> transform;
  std::string why;
};
CrsBridge bridgeCrs(const OGRSpatialReference* from, const OGRSpatialReference* to, bool datumKnown, bool asGiven);

// ---- Rules of what a file holds (sheetrules.cc) --------------------------------

// A client's text as the file's bytes; nullopt when it is not UTF-8 or has
// a character the encoding cannot hold.
std::optional<std::string> encodedText(const std::string& text, const std::string& encoding);
// The file's bytes as a client's text, in UTF-8.
std::string decodedText(const std::string& bytes, const std::string& encoding);
// Why a feature's geometry is not the point (not empty) or line string the
// layer holds ("is LINESTRING, not a point"); empty when it is.
std::string geometryProblem(const OGRGeometry* geometry, OGRwkbGeometryType wanted);
// Why a feature's label, the sheet's units (named "sheet units", or as the
// option that gave them) or its title cannot go into a file, for its
// refusal ("label \"C\x0AD\" holds ..."); empty when it can.
std::string labelProblem(const std::string& label, const std::string& encoding);
std::string unitsProblem(const std::string& units, const std::string& encoding, const char* named = "sheet units");
std::string titleProblem(const std::string& title, const std::string& encoding);
// A text for a message: control characters as \xNN.
std::string shownText(const std::string& text);
// Why a longitude (east positive) and latitude are not a position in
// degrees; empty when they are.
std::string positionProblem(double longitude, double latitude);
// Why a Z cannot go into a file (no single-precision value holds it); empty
// when it can.
std::string zProblem(double z);
// Why grid points cannot go onto a sheet's grid (their central meridian,
// east positive, is another); empty when they can.
std::string gridProblem(double pointsMeridian, double sheetMeridian);
// What a feature's values are refused for when a text file's columns cannot
// hold them (they would be written as asterisks).
inline constexpr const char* kPastColumns = "a value does not fit the text file's columns";
// Why two neighbouring lines of a .LNA cannot hold one label: NEIGHBOUR
// ("the line before it") has it, and they would read back as one line.
std::string sameLabelText(const char* neighbour, const std::string& label);
// Why the sheet's projection cannot take a point, in the readers' words.
std::string outsideText();
// The values a text file's columns cannot hold (written as asterisks) in a
// point under this header, and in a boundary line of these points.
int lostInText(const PointHeader& header, PackedAngle longitude, PackedAngle latitude, float z);
int lostInText(const std::vector<PackedAngle>& longitudes, const std::vector<PackedAngle>& latitudes);
// Why corner limits do not bound a sheet, in the readers' words (the model's
// corner checks, then the projection); empty when they do, and then the
// sheet's central meridian and corner coordinates are set.
std::string cornersProblem(FileKind kind, const CornerSet& corners, SheetValues& sheet);

// ---- Reading (sheetread.cc) --------------------------------------------------

// How an opened file's layers are served and edited.
struct ReadOptions {
  bool zAsGeometry = false;
  bool nad27 = false;
  // Coordinates in another CRS than the file's are taken as they are when no
  // transformation to the file's CRS is defined (its datum unknown).
  bool coordinatesAsGiven = false;
  std::string encoding = kDefaultEncoding;
  // A .PTB's points in longitude and latitude, as its .PTA would hold them,
  // so that every sheet is served in the one geographic CRS (read-only).
  bool lonLat = false;
};

// The one reading of a file's bytes (formats/loadedfile.h); on damage, the
// first damage's message in a CPLError and nullptr, so that the driver
// refuses what every other tool refuses, in the same words.
std::unique_ptr<LoadedFile> loadForOpen(FileKind kind, ByteView bytes, const std::string& name);

// A Z as the file holds it, single precision, handed to clients as the
// shortest decimal that reads back to the same bits (632.4, not
// 632.400024414062).
double heldZ(float z);

class SurveySheetLayer;

// An opened file: its bytes as this open holds them (the file on disk, or
// the file as the edits leave it) and the model those bytes load into. In
// update mode every edit forms the whole file anew and is taken only when
// the new bytes load clean and hold what the edit meant; the bytes are
// written at a layer's sync, a transaction's commit or the close, only when
// they differ from the file's, and only when the file on disk is still the
// one this open read.
class SurveySheetDataset final : public GDALDataset {
 public:
  SurveySheetDataset(std::unique_ptr<SheetPlace> place, Bytes bytes, const FileIdentity& identity,
                     std::unique_ptr<LoadedFile> file, const ReadOptions& options, bool update);
  ~SurveySheetDataset() override;
  int GetLayerCount() override { return static_cast<int>(layers_.size()); }
  OGRLayer* GetLayer(int index) override;
  int TestCapability(const char* capability) override;
  OGRErr StartTransaction(int force) override;
  OGRErr CommitTransaction() override;
  OGRErr RollbackTransaction() override;

  bool updating() const { return update_; }
  FileKind kind() const { return file_->kind; }
  const LoadedFile& file() const { return *file_; }
  const Bytes& bytes() const { return bytes_; }
  const ReadOptions& options() const { return options_; }
  // Reads the file again when another open changed it on disk and this one
  // holds no edit of its own, so that a long-lived open serves what is there.
  void refresh();
  // Whether another open saved the file since this one read it while this
  // one holds no edit of its own (refresh has not read it again yet): an
  // edit by id then names a feature as it was, and is refused.
  bool changedSinceRead() const;
  // Takes edited bytes, already loaded clean, as the file's (sheetupdate.cc).
  void take(Bytes bytes, std::unique_ptr<LoadedFile> file);
  // Writes the edited file whole, when it differs from the file's bytes.
  bool save();
  bool inTransaction() const { return transaction_.has_value(); }
  // A refused edit inside a transaction: its commit then writes nothing.
  void refused(const std::string& message);

 private:
  bool unsaved() const { return unsaved_; }
  void renumberLayers();

  std::unique_ptr<SheetPlace> place_;
  Bytes disk_;  // the file's bytes as this open read or last wrote them
  FileIdentity identity_;
  Bytes bytes_;           // the file as the edits leave it
  bool unsaved_ = false;  // bytes_ differs from disk_
  std::unique_ptr<LoadedFile> file_;
  ReadOptions options_;
  bool update_ = false;
  std::vector<std::unique_ptr<SurveySheetLayer>> layers_;
  // A transaction: the bytes at its start, and each layer's ids then.
  struct Snapshot {
    Bytes bytes;
    std::vector<std::vector<GIntBig>> ids;
    std::vector<GIntBig> nextIds;
    std::string refusal;  // the first edit refused in it
  };
  std::optional<Snapshot> transaction_;
};

enum class LayerContent { Points, Sheet, Lines };

class SurveySheetLayer final : public OGRLayer, public OGRGetNextFeatureThroughRaw<SurveySheetLayer> {
  DEFINE_GET_NEXT_FEATURE_THROUGH_RAW(SurveySheetLayer)

 public:
  SurveySheetLayer(SurveySheetDataset& ds, LayerContent content);
  ~SurveySheetLayer() override;
  void ResetReading() override;
  OGRFeature* GetNextRawFeature();
  OGRFeature* GetFeature(GIntBig fid) override;
  GIntBig GetFeatureCount(int force) override;
  OGRFeatureDefn* GetLayerDefn() override { return defn_; }
  int TestCapability(const char* capability) override;

  // Update mode (sheetupdate.cc).
  OGRErr ISetFeature(OGRFeature* feature) override;
  OGRErr ICreateFeature(OGRFeature* feature) override;
  OGRErr DeleteFeature(GIntBig fid) override;
  OGRErr CreateField(OGRFieldDefn* field, int approxOK) override;
  OGRErr SyncToDisk() override;
  OGRErr StartTransaction() override;
  OGRErr CommitTransaction() override;
  OGRErr RollbackTransaction() override;

  // Feature ids: a point's position in the file and a line's number, from
  // 1, as every new open gives them; they stay while edits are made, and
  // are given anew when the file is saved or read again.
  void renumber();
  const std::vector<GIntBig>& ids() const { return fids_; }
  GIntBig nextId() const { return nextFid_; }
  void restoreIds(std::vector<GIntBig> ids, GIntBig next);

 private:
  OGRFeature* makeFeature(int index);
  OGRFeature* pointFeature(int index);
  OGRFeature* sheetFeature();
  OGRFeature* lineFeature(int index);
  int itemCount() const;
  std::vector<int> servedLines() const;
  int positionOf(GIntBig fid) const;

  OGRErr refuseEdit(const char* message);
  OGRErr refuseFeature(GIntBig fid, const std::string& why);
  OGRErr putPoint(int position, OGRFeature* feature);
  OGRErr putLine(int position, OGRFeature* feature);
  OGRErr putSheet(OGRFeature* feature);
  OGRErr removeItem(int position, GIntBig fid);
  const OGRGeometry* inFileCrs(const OGRGeometry* geometry, std::unique_ptr<OGRGeometry>& transformed,
                               std::string& why) const;

  SurveySheetDataset& ds_;
  LayerContent content_;
  OGRFeatureDefn* defn_ = nullptr;
  OGRSpatialReference* srs_ = nullptr;
  std::vector<GIntBig> fids_;  // the feature id of each served point or line
  GIntBig nextFid_ = 1;
  int next_ = 0;
};

// ---- Writing (sheetwrite.cc) -------------------------------------------------

// The sheet values a written point file takes, each one given or not.
struct SheetChoice {
  std::optional<std::int32_t> scale;
  std::optional<std::string> units;
  std::optional<DmsAngle> corners[4];  // CornerRow order
  bool cornersFromExtent = false;
  std::optional<std::string> title;
  std::string encoding = kDefaultEncoding;  // units and title above are already in it
  // What a version-2 file stores beside its corners, as a sheet layer read
  // from one carries it (its polygon on the grid, its central meridian and Z
  // range), so that a file written from that layer keeps it.
  std::optional<double> centralMeridianEast;
  std::optional<double> storedMeridian;              // radians, west positive, as the file stores it
  std::optional<std::array<double, 8>> gridCorners;  // x then y of each corner, CornerRow order of SheetValues
  std::optional<float> zmin, zmax;
  std::optional<std::array<float, 4>> extent;  // xmin, xmax, ymin, ymax
};

struct GatheredPoint {
  double x = 0, y = 0;
  float z = 0;
  Label label = blankText<8>();
};

class SurveySheetWriteLayer;

class SurveySheetWriteDataset final : public GDALDataset {
 public:
  SurveySheetWriteDataset(FileKind kind, const std::string& name);
  ~SurveySheetWriteDataset() override;
  int GetLayerCount() override { return static_cast<int>(layers_.size()); }
  OGRLayer* GetLayer(int index) override;
  int TestCapability(const char* capability) override;
  void FlushCache(bool atClosing) override;

  OGRLayer* ICreateLayer(const char* name, OGRSpatialReference* srs, OGRwkbGeometryType type, char** options) override;

  // A refusal: the message, and nothing is written.
  void refuse(const char* message);
  FileKind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  bool failed() const { return failed_; }

 private:
  bool checkPointLayer(const char* name, const CrsUse& crs, const SheetChoice& choice,
                       std::optional<SheetValues>& sheet);
  SheetChoice carriedChoice() const;
  bool writeFile();
  bool formPointFile(Bytes& bytes);
  bool formBoundaryFile(Bytes& bytes);
  bool sheetOf(const SurveySheetWriteLayer& points, PointHeader& header, std::string& title);

  FileKind kind_;
  std::string name_;
  SheetPlace place_;  // held from the creation, so that a later chdir changes nothing
  bool failed_ = false;
  bool written_ = false;
  std::vector<std::unique_ptr<SurveySheetWriteLayer>> layers_;
};

class SurveySheetWriteLayer final : public OGRLayer {
 public:
  SurveySheetWriteLayer(SurveySheetWriteDataset& ds, const char* name, LayerContent content, const CrsUse& crs,
                        const SheetChoice& choice);
  ~SurveySheetWriteLayer() override;
  void ResetReading() override {}
  OGRFeature* GetNextFeature() override { return nullptr; }
  OGRFeatureDefn* GetLayerDefn() override { return defn_; }
  int TestCapability(const char* capability) override;
  OGRErr CreateField(OGRFieldDefn* field, int approxOK) override;
  OGRErr ICreateFeature(OGRFeature* feature) override;

  LayerContent content() const { return content_; }
  const CrsUse& crs() const { return crs_; }
  // From the creation options; a sheet layer's from its feature.
  const SheetChoice& choice() const { return choice_; }
  // Points: the sheet, when the creation options give every corner.
  void setSheet(const std::optional<SheetValues>& sheet) { sheet_ = sheet; }
  const std::vector<GatheredPoint>& gathered() const { return points_; }                   // Points
  const std::vector<std::vector<GatheredPoint>>& gatheredLines() const { return lines_; }  // Lines
  // Lines: each one's number, from 1, and a text file's label where the feature gave one.
  const std::vector<int>& lineNumbers() const { return lineNumbers_; }
  const std::vector<std::optional<Label>>& givenLabels() const { return lineLabels_; }

 private:
  OGRErr refuse(const char* message);
  // Brings a feature's geometry into the file's CRS; false when it cannot.
  bool inFileCrs(const OGRGeometry*& geometry, std::unique_ptr<OGRGeometry>& moved) const;
  OGRErr addPoint(OGRFeature* feature);
  OGRErr addLine(OGRFeature* feature);
  OGRErr addSheet(OGRFeature* feature);

  SurveySheetWriteDataset& ds_;
  OGRFeatureDefn* defn_ = nullptr;
  LayerContent content_;
  CrsUse crs_;
  SheetChoice choice_;
  std::optional<SheetValues> sheet_;
  std::vector<GatheredPoint> points_;
  std::vector<std::vector<GatheredPoint>> lines_;
  std::vector<int> lineNumbers_;
  std::vector<std::optional<Label>> lineLabels_;
  long boundaryPoints_ = 0;
  GIntBig features_ = 0;
};

// Parses the layer creation options into a choice; false with a CPLError when
// one does not read.
bool sheetChoiceOfOptions(char** options, SheetChoice& choice);

// ---- The driver (sheetdriver.cc) ---------------------------------------------

extern "C" void GDALRegister_SurveySheet();
