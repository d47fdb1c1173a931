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
#include "geometry/angles.h"
#include "ogrsf_frmts.h"

inline constexpr const char* kDriverName = "SurveySheet";

// Layer names and fields.
inline constexpr const char* kPointsLayer = "points";
inline constexpr const char* kSheetLayer = "sheet";
inline constexpr const char* kLinesLayer = "lines";

// ---- Conversions (sheetconvert.cc) -------------------------------------------

// The sheet grid's central meridian in degrees, east positive (the file holds
// radians, west positive).
double gridCentralMeridian(double centralMeridianRadians);
// The CRS of the geographic kinds and of the sheet grid; NAD27 binds the
// Clarke 1866 ellipsoid to that datum. The caller owns them (Release()).
OGRSpatialReference* geographicCrs(bool nad27);
OGRSpatialReference* gridCrs(double centralMeridianEast, bool nad27);

// What a layer's CRS means for writing.
enum class CrsRole { Geographic, Grid, Unusable };
struct CrsUse {
  CrsRole role = CrsRole::Geographic;
  double centralMeridianEast = 0;  // Grid
  std::string why;                 // Unusable
};
CrsUse classifyCrs(const OGRSpatialReference* srs);

// ---- Reading (sheetread.cc) --------------------------------------------------

// How an opened file's layers are served.
struct ReadOptions {
  bool zAsGeometry = false;
  bool nad27 = false;
  // A .PTB's points in longitude and latitude, as its .PTA would hold them,
  // so that every sheet is served in the one geographic CRS (read-only).
  bool lonLat = false;
};

// The one reading of a file's bytes (formats/loadedfile.h); on damage, the
// first damage's message in a CPLError and nullptr, so that the driver
// refuses what every other tool refuses, in the same words.
std::unique_ptr<LoadedFile> loadForOpen(FileKind kind, const std::vector<unsigned char>& bytes,
                                        const std::string& name);

class SurveySheetLayer;

// An opened file. In update mode its layers take edits into the loaded
// stores, each checked as it comes, and the file is written whole (through
// writeWholeFile) at a layer's sync or at the close, only when it changed.
class SurveySheetDataset final : public GDALDataset {
 public:
  SurveySheetDataset(std::unique_ptr<LoadedFile> file, const ReadOptions& options, const std::string& name,
                     bool update);
  ~SurveySheetDataset() override;
  int GetLayerCount() override { return static_cast<int>(layers_.size()); }
  OGRLayer* GetLayer(int index) override;
  int TestCapability(const char*) override { return FALSE; }

  bool updating() const { return update_; }
  void changed() { dirty_ = true; }
  // Writes the edited file whole, when it changed (sheetupdate.cc).
  bool save();

 private:
  std::unique_ptr<LoadedFile> file_;
  ReadOptions options_;
  std::string name_;
  bool update_ = false;
  bool dirty_ = false;
  std::vector<std::unique_ptr<SurveySheetLayer>> layers_;
};

enum class LayerContent { Points, Sheet, Lines };

class SurveySheetLayer final : public OGRLayer, public OGRGetNextFeatureThroughRaw<SurveySheetLayer> {
  DEFINE_GET_NEXT_FEATURE_THROUGH_RAW(SurveySheetLayer)

 public:
  SurveySheetLayer(SurveySheetDataset& ds, LoadedFile& file, const ReadOptions& options, LayerContent content);
  ~SurveySheetLayer() override;
  void ResetReading() override { next_ = 0; }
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

 private:
  OGRFeature* makeFeature(int index);
  OGRFeature* pointFeature(int index);
  OGRFeature* sheetFeature();
  OGRFeature* lineFeature(int index);
  int itemCount() const;
  int positionOf(GIntBig fid) const;

  OGRErr refuseEdit(const char* message);
  OGRErr putPoint(int position, OGRFeature* feature);
  OGRErr putLine(int position, OGRFeature* feature);
  OGRErr putSheet(OGRFeature* feature);
  void removePoint(int position);
  void removeLine(int position);

  SurveySheetDataset& ds_;
  LoadedFile& file_;
  ReadOptions options_;
  LayerContent content_;
  OGRFeatureDefn* defn_ = nullptr;
  OGRSpatialReference* srs_ = nullptr;
  std::vector<int> lineIndex_;  // the lines served (skipped lines left out)
  std::vector<GIntBig> fids_;   // the feature id of each served point or line
  GIntBig nextFid_ = 1;
  int next_ = 0;
};

// ---- Writing (sheetwrite.cc) -------------------------------------------------

// Puts a formed file under its name (sheetoutput.cc); false with a CPLError
// when it cannot, and the name then holds what it held before.
bool writeWholeFile(const std::string& name, const Bytes& bytes);

// Why a text a file holds in WIDTH columns cannot go there (a character
// outside printable ASCII, or its length), described; empty when it can.
std::string textProblem(const std::string& text, std::size_t width);
// Why a feature's geometry is not the point (not empty) or line string the
// layer holds ("is LINESTRING, not a point"); empty when it is.
std::string geometryProblem(const OGRGeometry* geometry, OGRwkbGeometryType wanted);
// Why a feature's label cannot go into a file, for its refusal ("label
// \"C\x0AD\" holds ..."); empty when it can.
std::string labelProblem(const std::string& label);
// A text for a message: control characters as \xNN.
std::string shownText(const std::string& text);
// Whether a longitude (east positive) and latitude are a position in degrees.
bool isPosition(double longitude, double latitude);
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

// The sheet values a written point file takes, each one given or not.
struct SheetChoice {
  std::optional<std::int32_t> scale;
  std::optional<std::string> units;
  std::optional<DmsAngle> corners[4];  // CornerRow order
  bool cornersFromExtent = false;
  std::optional<std::string> title;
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
  bool failed_ = false;
  bool written_ = false;
  std::vector<std::unique_ptr<SurveySheetWriteLayer>> layers_;
  friend class SurveySheetWriteLayer;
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

  LayerContent content;
  CrsUse crs;
  SheetChoice choice;                             // from the creation options; a sheet layer's from its feature
  std::optional<SheetValues> sheet;               // Points: the sheet, when the creation options give every corner
  std::vector<GatheredPoint> points;              // Points
  std::vector<std::vector<GatheredPoint>> lines;  // Lines
  long boundaryPoints = 0;
  GIntBig features = 0;

 private:
  OGRErr refuse(const char* message);
  OGRErr addPoint(OGRFeature* feature);
  OGRErr addLine(OGRFeature* feature);
  OGRErr addSheet(OGRFeature* feature);

  SurveySheetWriteDataset& ds_;
  OGRFeatureDefn* defn_ = nullptr;
};

// Parses the layer creation options into a choice; false with a CPLError when
// one does not read.
bool sheetChoiceOfOptions(char** options, SheetChoice& choice);

// ---- The driver (sheetdriver.cc) ---------------------------------------------

extern "C" void GDALRegister_SurveySheet();
