// asc merge: every clean file of an archive in one GeoPackage, in longitude
// and latitude on the datum: the points of every sheet in one layer, the
// boundary lines in another, and the footprints of all files, so that a GIS
// without the SurveySheet plugin sees the whole archive at once.
//
// The footprints are written by the index writer into a GeoPackage of a
// directory of this run's own beside the output; the points and lines are
// added to it there, and only the whole file is renamed into place.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "asc/commands.h"
#include "asc/gdallib.h"
#include "asc/indexfile.h"
#include "asc/summary.h"
#include "common/floatdecimal.h"

namespace {

struct MergedPoint {
  double lon = 0, lat = 0;
  float z = 0;
  std::string label;
};

struct MergedLine {
  int line = 0;  // its number in the file, from 1
  std::string label;
  std::vector<double> lon, lat;
};

// What one clean file gives the GeoPackage; a damaged one gives its summary.
struct MergedFile {
  FileSummary summary;
  std::vector<MergedPoint> points;
  std::vector<MergedLine> lines;
};

template <std::size_t N>
std::string trimmed(const std::array<char, N>& text) {
  std::string s(text.data(), N);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Longitudes count west in the files; here east, as everywhere else.
void gather(const InputFile& file, MergedFile& m) {
  const LoadedFile& f = file.loaded;
  if (isPointKind(f.kind)) {
    const PointText& t = *f.pointText;
    const float* z = f.kind == FileKind::PointText ? t.z : f.pointFile->points.z;
    for (int i = 0; i < t.count; ++i)
      m.points.push_back({-degreesOfPacked(t.longitude[i]), degreesOfPacked(t.latitude[i]), z[i], trimmed(t.label[i])});
    return;
  }
  const BoundaryStore& store = f.boundary->store;
  int start = 0;
  for (int k = 0; k < std::clamp<int>(store.lineCount, 0, kMaxLines); ++k) {
    int length = store.length[k];
    // A negative length is a skipped line, its points passed over.
    if (length > 0) {
      MergedLine line;
      line.line = k + 1;
      if (f.kind == FileKind::BoundaryText) line.label = trimmed(f.lineLabels[static_cast<std::size_t>(k)]);
      for (int i = start; i < start + length; ++i) {
        line.lon.push_back(-degreesOfPacked(store.longitude[i]));
        line.lat.push_back(degreesOfPacked(store.latitude[i]));
      }
      m.lines.push_back(std::move(line));
    }
    start += std::abs(length);
  }
}

struct LayerField {
  const char* name;
  OGRFieldType type;
  OGRFieldSubType subtype;
};

OGRLayerH createLayer(const Gdal& g, GDALDatasetH ds, const char* name, OGRSpatialReferenceH srs,
                      OGRwkbGeometryType type, std::initializer_list<LayerField> fields, std::string& reason) {
  OGRLayerH layer = g.GDALDatasetCreateLayer(ds, name, srs, type, nullptr);
  if (layer == nullptr) {
    reason = lastError(g, std::string("cannot create the layer ") + name);
    return nullptr;
  }
  for (const LayerField& f : fields) {
    OGRFieldDefnH field = g.OGR_Fld_Create(f.name, f.type);
    g.OGR_Fld_SetSubType(field, f.subtype);
    bool ok = g.OGR_L_CreateField(layer, field, FALSE) == OGRERR_NONE;
    g.OGR_Fld_Destroy(field);
    if (!ok) {
      reason = lastError(g, std::string("cannot add the field ") + f.name);
      return nullptr;
    }
  }
  return layer;
}

void setText(const Gdal& g, OGRFeatureH feature, int field, const std::string& value) {
  if (value.empty())
    g.OGR_F_SetFieldNull(feature, field);
  else
    g.OGR_F_SetFieldString(feature, field, value.c_str());
}

bool addFeature(const Gdal& g, OGRLayerH layer, OGRFeatureH feature, const std::string& path, std::string& reason) {
  bool ok = g.OGR_L_CreateFeature(layer, feature) == OGRERR_NONE;
  g.OGR_F_Destroy(feature);
  if (!ok) reason = lastError(g, "cannot write a feature of " + path);
  return ok;
}

bool writePoints(const Gdal& g, OGRLayerH layer, const MergedFile& m, std::string& reason) {
  for (const MergedPoint& p : m.points) {
    OGRFeatureH feature = g.OGR_F_Create(g.OGR_L_GetLayerDefn(layer));
    setText(g, feature, 0, m.summary.path);
    setText(g, feature, 1, p.label);
    if (std::isfinite(p.z))
      g.OGR_F_SetFieldDouble(feature, 2, shortestDecimal(p.z));
    else
      g.OGR_F_SetFieldNull(feature, 2);
    OGRGeometryH point = g.OGR_G_CreateGeometry(wkbPoint);
    g.OGR_G_AddPoint_2D(point, p.lon, p.lat);
    g.OGR_F_SetGeometryDirectly(feature, point);
    if (!addFeature(g, layer, feature, m.summary.path, reason)) return false;
  }
  return true;
}

bool writeLines(const Gdal& g, OGRLayerH layer, const MergedFile& m, std::string& reason) {
  for (const MergedLine& l : m.lines) {
    OGRFeatureH feature = g.OGR_F_Create(g.OGR_L_GetLayerDefn(layer));
    setText(g, feature, 0, m.summary.path);
    g.OGR_F_SetFieldInteger(feature, 1, l.line);
    setText(g, feature, 2, l.label);
    OGRGeometryH line = g.OGR_G_CreateGeometry(wkbLineString);
    for (std::size_t i = 0; i < l.lon.size(); ++i) g.OGR_G_AddPoint_2D(line, l.lon[i], l.lat[i]);
    g.OGR_F_SetGeometryDirectly(feature, line);
    if (!addFeature(g, layer, feature, m.summary.path, reason)) return false;
  }
  return true;
}

// The points and lines layers added to the GeoPackage the index writer
// wrote, on the CRS of its footprints, in one transaction.
bool addPointsAndLines(const std::string& path, const std::vector<MergedFile>& files, std::string& reason) {
  const Gdal& g = gdal();
  if (!g.loaded) {
    reason = "GDAL (" ASC_GDAL_LIBRARY ") lacks a function merging needs";
    return false;
  }
  g.CPLErrorReset();
  const char* const drivers[] = {"GPKG", nullptr};
  GDALDatasetH ds = g.GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, drivers, nullptr, nullptr);
  if (ds == nullptr) {
    reason = lastError(g, "cannot reopen the GeoPackage written");
    return false;
  }
  OGRLayerH sheets = g.GDALDatasetGetLayerByName(ds, "sheets");
  OGRSpatialReferenceH srs = sheets != nullptr ? g.OGR_L_GetSpatialRef(sheets) : nullptr;
  bool ok = srs != nullptr;
  if (!ok) reason = "the footprints written have no CRS";
  OGRLayerH points = nullptr, lines = nullptr;
  if (ok) {
    points = createLayer(g, ds, "points", srs, wkbPoint,
                         {{"path", OFTString, OFSTNone}, {"label", OFTString, OFSTNone}, {"z", OFTReal, OFSTFloat32}},
                         reason);
    lines = points == nullptr
                ? nullptr
                : createLayer(
                      g, ds, "lines", srs, wkbLineString,
                      {{"path", OFTString, OFSTNone}, {"line", OFTInteger, OFSTNone}, {"label", OFTString, OFSTNone}},
                      reason);
    ok = lines != nullptr;
  }
  if (ok && g.GDALDatasetStartTransaction(ds, FALSE) != OGRERR_NONE) {
    reason = lastError(g, "cannot begin writing");
    ok = false;
  }
  for (std::size_t i = 0; ok && i < files.size(); ++i)
    ok = writePoints(g, points, files[i], reason) && writeLines(g, lines, files[i], reason);
  if (ok && g.GDALDatasetCommitTransaction(ds) != OGRERR_NONE) {
    reason = lastError(g, "cannot commit the features");
    ok = false;
  }
  g.CPLErrorReset();
  g.GDALClose(ds);
  if (ok && g.CPLGetLastErrorType() >= CE_Failure) {
    reason = lastError(g, "cannot finish the GeoPackage");
    ok = false;
  }
  return ok;
}

// The whole GeoPackage on the disk, then renamed over nothing or a regular
// file (anything else there is left as it is).
bool putInPlace(const std::string& from, const IndexTarget& target, std::string& reason) {
  int fd = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  bool synced = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  if (!synced) {
    reason = std::string("cannot write the GeoPackage to the disk: ") + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (lstat(target.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    reason = "it is there and is not a regular file; it is left as it is";
    return false;
  }
  if (rename(from.c_str(), target.path.c_str()) != 0) {
    reason = std::string("cannot put it in place: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// The footprints as the index writes them, in the run's scratch directory
// beside the output (removed with it, or by the next run if this one is
// killed); the points and lines are added there, and the whole file put in
// place.
bool writeMerged(const IndexTarget& target, const std::vector<FileSummary>& summaries,
                 const std::vector<MergedFile>& files, std::string& reason) {
  std::string path = writeIndexInScratch(target, "sheets", summaries, reason);
  return !path.empty() && addPointsAndLines(path, files, reason) && putInPlace(path, target, reason);
}

int runMerge(const ArchiveOptions& o) {
  IndexTarget target;
  std::string reason;
  if (!prepareIndex(o.output, target, reason)) {
    std::fprintf(stderr, "asc merge: %s: %s\n", o.output.c_str(), reason.c_str());
    return 2;
  }
  if (target.driver != "GPKG") {
    std::fprintf(stderr, "asc merge: %s: the merged archive is a GeoPackage, named .gpkg\n", o.output.c_str());
    return 2;
  }
  bool walkProblems = false;
  std::vector<BatchFile> files = takenFiles(o.paths, o.recursive, "merge", walkProblems);
  StopSignals signals;
  std::vector<MergedFile> merged(files.size());
  bool whole = loadEach(files, o.jobs, o.quiet, signals.flag(), [&merged](std::size_t i, const InputFile& file) {
    merged[i].summary = summarize(file);
    if (merged[i].summary.verdict == Verdict::Clean) gather(file, merged[i]);
  });
  if (!whole || signals.stopped()) return stoppedBeforeWriting(signals, "merge", o.output);
  std::vector<FileSummary> summaries;
  long clean = 0, unreadable = 0, points = 0, lines = 0;
  for (const MergedFile& m : merged) {
    const FileSummary& s = m.summary;
    summaries.push_back(s);
    if (s.verdict != Verdict::Clean)
      std::fprintf(stderr, "asc merge: %s: %s; skipped\n", s.path.c_str(), s.problems.front().c_str());
    clean += s.verdict == Verdict::Clean;
    unreadable += s.verdict == Verdict::Unreadable;
    points += static_cast<long>(m.points.size());
    lines += static_cast<long>(m.lines.size());
  }
  // Once begun, the GeoPackage is written whole; a stop then only sets the status.
  if (!writeMerged(target, summaries, merged, reason)) {
    std::fprintf(stderr, "asc merge: %s: %s\n", o.output.c_str(), reason.c_str());
    return 1;
  }
  long count = static_cast<long>(merged.size());
  std::printf("%ld files, %ld clean, %ld damaged, %ld unreadable; %ld points, %ld lines; %s written\n", count, clean,
              count - clean - unreadable, unreadable, points, lines, o.output.c_str());
  return endOfWrittenRun(signals, "merge", o.output, clean == count && !walkProblems ? 0 : 1);
}

}  // namespace

void addMergeCommand(CLI::App& asc, int& status) {
  addArchiveCommand(asc, status,
                    {"merge", "Write every point and line of an archive's clean files into one GeoPackage",
                     "The GeoPackage to write (layers points, lines and sheets)", "FILE.gpkg"},
                    runMerge);
}
