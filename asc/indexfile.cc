#include "asc/indexfile.h"

#include <cpl_conv.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "formats/kinds.h"

namespace {

// Clarke 1866, as the driver gives it to files not bound to a datum. Named
// as the EPSG's own unknown datum on that ellipsoid: a GeoPackage matches a
// name of its own to NAD27 and would say what nobody asked for.
constexpr double kClarkeSemiMajor = 6378206.4;
constexpr double kClarkeInverseFlattening = 294.978698213898;
// The longest text a dBase field holds.
constexpr int kShapefileTextWidth = 254;

// The functions of GDAL's C interface this file calls, each found by name.
// clang-format off
#define ASC_GDAL_FUNCTIONS(X)                                                                                  \
  X(GDALAllRegister) X(GDALGetDriverCount) X(GDALGetDriver) X(GDALGetDriverShortName) X(GDALGetMetadataItem)   \
  X(GDALCreate) X(GDALClose) X(GDALDatasetCreateLayer) X(GDALDatasetStartTransaction)                          \
  X(GDALDatasetCommitTransaction) X(CPLGetConfigOption) X(CPLPushErrorHandler) X(CPLQuietErrorHandler)         \
  X(CPLErrorReset) X(CPLGetLastErrorMsg) X(CPLGetLastErrorType) X(OSRNewSpatialReference)                      \
  X(OSRDestroySpatialReference) X(OSRImportFromEPSG) X(OSRSetGeogCS) X(OSRSetAxisMappingStrategy)              \
  X(OGR_Fld_Create) X(OGR_Fld_SetWidth) X(OGR_Fld_Destroy) X(OGR_L_CreateField) X(OGR_L_GetLayerDefn)          \
  X(OGR_L_CreateFeature) X(OGR_F_Create) X(OGR_F_Destroy) X(OGR_F_SetFieldString) X(OGR_F_SetFieldInteger)     \
  X(OGR_F_SetFieldDouble) X(OGR_F_SetFieldNull) X(OGR_F_SetGeometryDirectly) X(OGR_G_CreateGeometry)           \
  X(OGR_G_AddPoint_2D) X(OGR_G_AddGeometryDirectly)
// clang-format on

struct Gdal {
#define ASC_DECLARE(f) decltype(&::f) f = nullptr;
  ASC_GDAL_FUNCTIONS(ASC_DECLARE)
#undef ASC_DECLARE
  bool loaded = false;
};

const Gdal& gdal() {
  static const Gdal loaded = [] {
    Gdal g;
    void* library = dlopen(ASC_GDAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return g;
    bool found = true;
#define ASC_FIND(f) found = found && (g.f = reinterpret_cast<decltype(g.f)>(dlsym(library, #f))) != nullptr;
    ASC_GDAL_FUNCTIONS(ASC_FIND)
#undef ASC_FIND
    if (!found) return g;
    g.GDALAllRegister();
    // GDAL's messages come back as reasons, with the file they concern.
    g.CPLPushErrorHandler(g.CPLQuietErrorHandler);
    g.loaded = true;
    return g;
  }();
  return loaded;
}

std::string lastError(const Gdal& g, const char* what) {
  const char* message = g.CPLGetLastErrorMsg();
  return message != nullptr && *message != '\0' ? std::string(what) + ": " + message : what;
}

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
// has them (a GeoPackage of thousands of rows otherwise commits each).
bool writeDataset(const Gdal& g, const IndexTarget& target, const std::string& path,
                  const std::vector<FileSummary>& files, std::string& reason) {
  g.CPLErrorReset();
  GDALDatasetH ds = g.GDALCreate(driverNamed(g, target.driver), path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  if (ds == nullptr) {
    reason = lastError(g, "cannot create the index");
    return false;
  }
  std::string layerName = target.name.substr(0, target.name.rfind('.'));
  OGRSpatialReferenceH srs = indexCrs(g, target.nad27);
  OGRLayerH layer =
      g.GDALDatasetCreateLayer(ds, layerName.empty() ? "index" : layerName.c_str(), srs, wkbPolygon, nullptr);
  g.OSRDestroySpatialReference(srs);
  Fields fields{};
  bool ok = layer != nullptr;
  if (!ok) reason = lastError(g, "cannot create the layer");
  ok = ok && addFields(g, layer, target.driver == "ESRI Shapefile", fields, reason);
  bool transaction = ok && g.GDALDatasetStartTransaction(ds, FALSE) == OGRERR_NONE;
  for (std::size_t i = 0; ok && i < files.size(); ++i) ok = addFeature(g, layer, fields, files[i], reason);
  if (ok && transaction && g.GDALDatasetCommitTransaction(ds) != OGRERR_NONE) {
    reason = lastError(g, "cannot commit the features");
    ok = false;
  }
  g.CPLErrorReset();
  g.GDALClose(ds);
  if (ok && g.CPLGetLastErrorType() >= CE_Failure) {
    reason = lastError(g, "cannot finish the index");
    ok = false;
  }
  return ok;
}

void removeTree(int dirFd, const std::string& dir) {
  int fd = openat(dirFd, dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    DIR* d = fdopendir(fd);
    if (d != nullptr) {
      while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) unlinkat(fd, e->d_name, 0);
      }
      closedir(d);
    } else {
      close(fd);
    }
  }
  unlinkat(dirFd, dir.c_str(), AT_REMOVEDIR);
}

// Every file GDAL wrote (a shapefile is several) renamed from the fresh
// directory into the target's, each only over nothing or a regular file.
bool moveIntoPlace(int dirFd, const std::string& fresh, std::string& reason) {
  int fd = openat(dirFd, fresh.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
  if (d == nullptr) {
    if (fd >= 0) close(fd);
    reason = std::string("cannot read back the index written: ") + std::strerror(errno);
    return false;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  bool ok = true;
  for (const std::string& name : names) ok = ok && replaceable(dirFd, name.c_str(), reason);
  for (std::size_t i = 0; ok && i < names.size(); ++i) {
    if (renameat(fd, names[i].c_str(), dirFd, names[i].c_str()) != 0) {
      reason = "cannot put " + names[i] + " in place: " + std::strerror(errno);
      ok = false;
    }
  }
  closedir(d);
  return ok;
}

// A directory of our own in dir, made afresh (so nothing in it is anyone
// else's); its path, or empty with errno set.
std::string freshDirectory(const std::string& dir) {
  std::string pattern = (dir == "/" ? "" : dir) + "/.asc-index-XXXXXX";
  return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

}  // namespace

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
  int dirFd = open(target.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    reason = "no directory " + target.dir;
    return false;
  }
  bool ok = replaceable(dirFd, target.name.c_str(), reason);
  if (!ok && reason.empty()) reason = std::string("cannot look at it: ") + std::strerror(errno);
  close(dirFd);
  // The directory the index is written in is tried now, not after the work.
  std::string trial = freshDirectory(target.dir);
  if (ok && trial.empty()) {
    reason = std::string("cannot write in ") + target.dir + ": " + std::strerror(errno);
    ok = false;
  }
  if (!trial.empty()) rmdir(trial.c_str());
  return ok;
}

bool writeIndex(const IndexTarget& target, const std::vector<FileSummary>& files, std::string& reason) {
  const Gdal& g = gdal();
  int dirFd = open(target.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    reason = "no directory " + target.dir;
    return false;
  }
  std::string pattern = freshDirectory(target.dir);
  if (pattern.empty()) {
    reason = std::string("cannot write in ") + target.dir + ": " + std::strerror(errno);
    close(dirFd);
    return false;
  }
  std::string fresh = pattern.substr(pattern.find_last_of('/') + 1);
  bool ok = writeDataset(g, target, pattern + "/" + target.name, files, reason) && moveIntoPlace(dirFd, fresh, reason);
  removeTree(dirFd, fresh);
  close(dirFd);
  return ok;
}
