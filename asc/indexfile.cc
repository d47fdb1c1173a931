#include "asc/indexfile.h"

#include <cpl_conv.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "asc/gdallib.h"
#include "formats/kinds.h"

namespace {

// Clarke 1866, as the driver gives it to files not bound to a datum. Named
// as the EPSG's own unknown datum on that ellipsoid: a GeoPackage matches a
// name of its own to NAD27 and would say what nobody asked for.
constexpr double kClarkeSemiMajor = 6378206.4;
constexpr double kClarkeInverseFlattening = 294.978698213898;
// The longest text a dBase field holds.
constexpr int kShapefileTextWidth = 254;

bool listed(const char* words, const std::string& extension) {
  if (words == nullptr) return false;
  std::string list = std::string(" ") + words + " ";
  for (std::size_t at = 0; (at = list.find(' ', at)) != std::string::npos && at + 1 < list.size(); ++at) {
    std::size_t end = list.find(' ', at + 1);
    if (end - at - 1 == extension.size() && strncasecmp(list.c_str() + at + 1, extension.c_str(), end - at - 1) == 0)
      return true;
  }
  return false;
}

// A vector driver that creates files and claims the extension, its main
// extension before the others it lists.
GDALDriverH driverFor(const Gdal& g, const std::string& extension) {
  for (bool main : {true, false}) {
    for (int i = 0; i < g.GDALGetDriverCount(); ++i) {
      GDALDriverH d = g.GDALGetDriver(i);
      if (g.GDALGetMetadataItem(d, GDAL_DCAP_VECTOR, nullptr) == nullptr ||
          g.GDALGetMetadataItem(d, GDAL_DCAP_CREATE, nullptr) == nullptr)
        continue;
      const char* words = g.GDALGetMetadataItem(d, main ? GDAL_DMD_EXTENSION : GDAL_DMD_EXTENSIONS, nullptr);
      if (listed(words, extension)) return d;
    }
  }
  return nullptr;
}

GDALDriverH driverNamed(const Gdal& g, const std::string& name) {
  for (int i = 0; i < g.GDALGetDriverCount(); ++i) {
    GDALDriverH d = g.GDALGetDriver(i);
    if (name == g.GDALGetDriverShortName(d)) return d;
  }
  return nullptr;
}

// Nothing there, or a regular file (replaced); anything else is left alone.
bool replaceable(int dirFd, const char* name, std::string& reason) {
  struct stat st;
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (S_ISREG(st.st_mode)) return true;
  reason = std::string(name) + " is there and is not a regular file; it is left as it is";
  return false;
}

struct Fields {
  int path, kind, scale, units, points, lines, zmin, zmax, verdict, damage, warnings;
};

bool addField(const Gdal& g, OGRLayerH layer, const char* name, OGRFieldType type, int width, std::string& reason) {
  OGRFieldDefnH field = g.OGR_Fld_Create(name, type);
  if (width > 0) g.OGR_Fld_SetWidth(field, width);
  bool ok = g.OGR_L_CreateField(layer, field, TRUE) == OGRERR_NONE;
  g.OGR_Fld_Destroy(field);
  if (!ok) reason = lastError(g, "cannot add the field");
  return ok;
}

bool addFields(const Gdal& g, OGRLayerH layer, bool shapefile, Fields& f, std::string& reason) {
  int text = shapefile ? kShapefileTextWidth : 0;
  struct Field {
    const char* name;
    OGRFieldType type;
    int width;
    int* index;
  } fields[] = {
      {"path", OFTString, text, &f.path},
      {"kind", OFTString, 0, &f.kind},
      {"scale", OFTInteger, 0, &f.scale},
      {"units", OFTString, 0, &f.units},
      {"points", OFTInteger, 0, &f.points},
      {"lines", OFTInteger, 0, &f.lines},
      {"zmin", OFTReal, 0, &f.zmin},
      {"zmax", OFTReal, 0, &f.zmax},
      {"verdict", OFTString, 0, &f.verdict},
      {"damage", OFTString, text, &f.damage},
      {"warnings", OFTString, text, &f.warnings},
  };
  int index = 0;
  for (const Field& field : fields) {
    if (!addField(g, layer, field.name, field.type, field.width, reason)) return false;
    *field.index = index++;
  }
  return true;
}

OGRGeometryH footprintPolygon(const Gdal& g, const Footprint& f) {
  OGRGeometryH ring = g.OGR_G_CreateGeometry(wkbLinearRing);
  const double corners[5][2] = {
      {f.west, f.south}, {f.east, f.south}, {f.east, f.north}, {f.west, f.north}, {f.west, f.south}};
  for (const auto& c : corners) g.OGR_G_AddPoint_2D(ring, c[0], c[1]);
  OGRGeometryH polygon = g.OGR_G_CreateGeometry(wkbPolygon);
  g.OGR_G_AddGeometryDirectly(polygon, ring);
  return polygon;
}

// "the first (and 2 more)"; empty for none.
std::string firstOfMany(const std::vector<std::string>& messages) {
  if (messages.size() <= 1) return messages.empty() ? "" : messages.front();
  return messages.front() + " (and " + std::to_string(messages.size() - 1) + " more)";
}

bool addFeature(const Gdal& g, OGRLayerH layer, const Fields& f, const FileSummary& s, std::string& reason) {
  OGRFeatureH feature = g.OGR_F_Create(g.OGR_L_GetLayerDefn(layer));
  auto text = [&](int field, const std::string& value) {
    if (value.empty())
      g.OGR_F_SetFieldNull(feature, field);
    else
      g.OGR_F_SetFieldString(feature, field, value.c_str());
  };
  auto count = [&](int field, int value, bool has) {
    if (has)
      g.OGR_F_SetFieldInteger(feature, field, value);
    else
      g.OGR_F_SetFieldNull(feature, field);
  };
  text(f.path, s.path);
  text(f.kind, s.known ? std::string(kindFacts(s.kind).code) : "");
  count(f.scale, s.scale, s.scale > 0);
  text(f.units, s.units);
  count(f.points, s.points, s.points >= 0);
  count(f.lines, s.lines, s.lines >= 0);
  if (s.hasZ) {
    g.OGR_F_SetFieldDouble(feature, f.zmin, s.zmin);
    g.OGR_F_SetFieldDouble(feature, f.zmax, s.zmax);
  } else {
    g.OGR_F_SetFieldNull(feature, f.zmin);
    g.OGR_F_SetFieldNull(feature, f.zmax);
  }
  text(f.verdict, verdictName(s.verdict));
  text(f.damage, s.problems.empty() ? "" : s.problems.front());
  text(f.warnings, firstOfMany(s.warnings));
  if (s.hasFootprint) g.OGR_F_SetGeometryDirectly(feature, footprintPolygon(g, s.footprint));
  bool ok = g.OGR_L_CreateFeature(layer, feature) == OGRERR_NONE;
  g.OGR_F_Destroy(feature);
  if (!ok) reason = lastError(g, ("cannot write the feature of " + s.path).c_str());
  return ok;
}

OGRSpatialReferenceH indexCrs(const Gdal& g, bool nad27) {
  OGRSpatialReferenceH srs = g.OSRNewSpatialReference(nullptr);
  if (nad27)
    g.OSRImportFromEPSG(srs, 4267);
  else
    g.OSRSetGeogCS(srs, "Unknown based on Clarke 1866 ellipsoid", "Not specified (based on Clarke 1866 ellipsoid)",
                   "Clarke 1866", kClarkeSemiMajor, kClarkeInverseFlattening, nullptr, 0, nullptr, 0);
  g.OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

// The dataset at path, every feature in one transaction where the driver
// has them (a GeoPackage of thousands of rows otherwise commits each). A
// stop ends the writing between two features.
// The layer an index's file holds is named after the file.
std::string indexLayerName(const IndexTarget& target) {
  std::string name = target.name.substr(0, target.name.rfind('.'));
  return name.empty() ? "index" : name;
}

IndexWrite writeDataset(const Gdal& g, const IndexTarget& target, const std::string& path, const std::string& layerName,
                        const std::vector<FileSummary>& files, const std::atomic<bool>& stop, std::string& reason) {
  g.CPLErrorReset();
  GDALDatasetH ds = g.GDALCreate(driverNamed(g, target.driver), path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  if (ds == nullptr) {
    reason = lastError(g, "cannot create the index");
    return IndexWrite::Failed;
  }
  OGRSpatialReferenceH srs = indexCrs(g, target.nad27);
  OGRLayerH layer = g.GDALDatasetCreateLayer(ds, layerName.c_str(), srs, wkbPolygon, nullptr);
  g.OSRDestroySpatialReference(srs);
  Fields fields{};
  bool ok = layer != nullptr;
  if (!ok) reason = lastError(g, "cannot create the layer");
  ok = ok && addFields(g, layer, target.driver == "ESRI Shapefile", fields, reason);
  bool transaction = ok && g.GDALDatasetStartTransaction(ds, FALSE) == OGRERR_NONE;
  bool stopped = false;
  for (std::size_t i = 0; ok && !stopped && i < files.size(); ++i) {
    stopped = stop.load();
    ok = stopped || addFeature(g, layer, fields, files[i], reason);
  }
  if (ok && !stopped && transaction && g.GDALDatasetCommitTransaction(ds) != OGRERR_NONE) {
    reason = lastError(g, "cannot commit the features");
    ok = false;
  }
  g.CPLErrorReset();
  g.GDALClose(ds);
  if (ok && !stopped && g.CPLGetLastErrorType() >= CE_Failure) {
    reason = lastError(g, "cannot finish the index");
    ok = false;
  }
  return !ok ? IndexWrite::Failed : stopped ? IndexWrite::Stopped : IndexWrite::Written;
}

// Nothing there or a regular file, with the reason when not.
bool mayTake(int dirFd, const std::string& name, std::string& reason) {
  if (replaceable(dirFd, name.c_str(), reason)) return true;
  if (reason.empty()) reason = "cannot look at " + name + ": " + std::strerror(errno);
  return false;
}

// The names in the directory of the handle, "." and ".." left out; false
// with errno set.
bool namesIn(int fd, std::vector<std::string>& names) {
  int own = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = own >= 0 ? fdopendir(own) : nullptr;
  if (d == nullptr) {
    if (own >= 0) close(own);
    return false;
  }
  names.clear();
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  closedir(d);
  return true;
}

// The files GDAL wrote into a scratch directory, removed.
void emptyDirectory(int fd) {
  std::vector<std::string> names;
  if (!namesIn(fd, names)) return;
  for (const std::string& name : names) unlinkat(fd, name.c_str(), 0);
}

constexpr const char* kScratchPrefix = ".asc-index-";

// The process named in a scratch directory's name (".asc-index-PID-..."),
// or 0 for any other name.
long scratchOwner(const std::string& name) {
  std::size_t prefix = std::strlen(kScratchPrefix);
  if (name.compare(0, prefix, kScratchPrefix) != 0) return 0;
  char* end = nullptr;
  long pid = std::strtol(name.c_str() + prefix, &end, 10);
  return end != name.c_str() + prefix && *end == '-' && pid > 0 && pid <= INT_MAX ? pid : 0;
}

// The scratch of killed runs: its owner is gone and its lock is free. Both
// are asked: a run of another process namespace may have a number not known
// here, and a run that has just made its directory holds no lock yet.
void removeAbandonedScratch(int dirFd) {
  std::vector<std::string> names;
  if (!namesIn(dirFd, names)) return;
  for (const std::string& name : names) {
    long owner = scratchOwner(name);
    if (owner == 0 || kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) continue;
    int fd = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      emptyDirectory(fd);
      unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
    }
    close(fd);
  }
}

// The run's scratch directory beside the target, made afresh (so nothing in
// it is anyone else's) and locked; false with errno set.
bool makeScratch(IndexTarget& target) {
  std::string pattern =
      (target.dir == "/" ? "" : target.dir) + "/" + kScratchPrefix + std::to_string(getpid()) + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return false;
  target.scratch = pattern.substr(pattern.find_last_of('/') + 1);
  target.scratchFd = openat(target.dirFd, target.scratch.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return target.scratchFd >= 0 && flock(target.scratchFd, LOCK_EX | LOCK_NB) == 0;
}

std::string scratchPath(const IndexTarget& target) { return target.dir + "/" + target.scratch + "/" + target.name; }

// Every file of the dataset renamed from the scratch directory into the
// target's, each only over nothing or a regular file. With sidecars the old
// main file goes first and the new one comes last: a run killed in between
// leaves no main file, which no reader takes for an index, rather than one
// that another run's sidecars describe.
bool moveIntoPlace(const IndexTarget& target, std::string& reason) {
  std::vector<std::string> names;
  if (!namesIn(target.scratchFd, names)) {
    reason = std::string("cannot read back the index written: ") + std::strerror(errno);
    return false;
  }
  auto main = std::find(names.begin(), names.end(), target.name);
  if (main != names.end()) std::rotate(main, main + 1, names.end());
  // Two runs that put an index in the same directory take turns, so that
  // neither's main file lands among the other's sidecars.
  int lock = openat(target.dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock >= 0) flock(lock, LOCK_EX);
  bool ok = true;
  for (std::size_t i = 0; ok && i < names.size(); ++i) ok = mayTake(target.dirFd, names[i], reason);
  if (ok && names.size() > 1 && main != names.end() && unlinkat(target.dirFd, target.name.c_str(), 0) != 0 &&
      errno != ENOENT) {
    reason = "cannot remove the old " + target.name + ": " + std::strerror(errno);
    ok = false;
  }
  for (std::size_t i = 0; ok && i < names.size(); ++i) {
    if (renameat(target.scratchFd, names[i].c_str(), target.dirFd, names[i].c_str()) != 0) {
      reason = "cannot put " + names[i] + " in place: " + std::strerror(errno);
      ok = false;
    }
  }
  if (lock >= 0) close(lock);
  return ok;
}

}  // namespace

IndexTarget::~IndexTarget() {
  if (scratchFd >= 0) emptyDirectory(scratchFd);
  if (dirFd >= 0 && !scratch.empty()) unlinkat(dirFd, scratch.c_str(), AT_REMOVEDIR);
  if (scratchFd >= 0) close(scratchFd);
  if (dirFd >= 0) close(dirFd);
}

bool prepareIndex(const std::string& path, IndexTarget& target, std::string& reason) {
  target.path = path;
  std::size_t slash = path.find_last_of('/');
  target.dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  target.name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (target.name.empty() || target.name == "." || target.name == "..") {
    reason = "not a file name";
    return false;
  }
  const Gdal& g = gdal();
  if (!g.loaded) {
    reason = "GDAL (" ASC_GDAL_LIBRARY ") cannot be loaded";
    return false;
  }
  std::size_t dot = target.name.rfind('.');
  std::string extension = dot == std::string::npos || dot == 0 ? "gpkg" : target.name.substr(dot + 1);
  GDALDriverH driver = driverFor(g, extension);
  if (driver == nullptr) {
    reason = "no GDAL vector driver writes ." + extension + " files (.gpkg, .geojson, .shp, ...)";
    return false;
  }
  target.driver = g.GDALGetDriverShortName(driver);
  const char* datum = g.CPLGetConfigOption("SURVEYSHEET_DATUM", "NONE");
  if (strcasecmp(datum, "NAD27") != 0 && strcasecmp(datum, "NONE") != 0) {
    reason = std::string("SURVEYSHEET_DATUM=") + datum + ": the values are NONE and NAD27";
    return false;
  }
  target.nad27 = strcasecmp(datum, "NAD27") == 0;
  // GeoJSON names a CRS by its EPSG code only: the ellipsoid without a
  // datum is not written, and readers take the coordinates as WGS 84.
  if (!target.nad27 && target.driver == "GeoJSON")
    target.note =
        "GeoJSON cannot name a CRS without a datum; readers take it as WGS 84 (SURVEYSHEET_DATUM=NAD27 "
        "writes NAD27, a GeoPackage keeps Clarke 1866)";
  target.dirFd = open(target.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (target.dirFd < 0) {
    reason = "no directory " + target.dir;
    return false;
  }
  removeAbandonedScratch(target.dirFd);
  if (!mayTake(target.dirFd, target.name, reason)) return false;
  if (!makeScratch(target)) {
    reason = std::string("cannot write in ") + target.dir + ": " + std::strerror(errno);
    return false;
  }
  // An empty index written now says whether the format can be written here
  // and which names it takes beside the target, each checked before the work.
  std::atomic<bool> never{false};
  if (writeDataset(g, target, scratchPath(target), indexLayerName(target), {}, never, reason) != IndexWrite::Written) {
    return false;
  }
  std::vector<std::string> names;
  if (!namesIn(target.scratchFd, names)) {
    reason = std::string("cannot read back the index written: ") + std::strerror(errno);
    return false;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (name == target.name) continue;
    if (!mayTake(target.dirFd, name, reason)) return false;
    target.sidecars.push_back(name);
  }
  emptyDirectory(target.scratchFd);
  return true;
}

std::string writeIndexInScratch(const IndexTarget& target, const std::string& layerName,
                                const std::vector<FileSummary>& files, std::string& reason) {
  const std::atomic<bool> never{false};
  std::string path = scratchPath(target);
  return writeDataset(gdal(), target, path, layerName, files, never, reason) == IndexWrite::Written ? path
                                                                                                    : std::string();
}

IndexWrite writeIndex(IndexTarget& target, const std::vector<FileSummary>& files, const std::atomic<bool>& stop,
                      std::string& reason) {
  IndexWrite written = writeDataset(gdal(), target, scratchPath(target), indexLayerName(target), files, stop, reason);
  // The last moment a stop keeps the old index: what follows is renames.
  if (written == IndexWrite::Written && stop.load()) written = IndexWrite::Stopped;
  if (written == IndexWrite::Written && !moveIntoPlace(target, reason)) written = IndexWrite::Failed;
  return written;
}
