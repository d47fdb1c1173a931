// asc mapfile: a MapServer map of an archive, so that an office's GIS
// without the SurveySheet plugin reads every clean file over WFS 2.0 and
// OGC API - Features. Beside the map go MapServer's configuration (the
// plugin's directory and the datum, the map's alias) and the footprint
// index the footprints layer shows.
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "asc/archive.h"
#include "asc/commands.h"
#include "asc/indexfile.h"
#include "asc/summary.h"

namespace {

// The plugin GDAL loads, by its file name.
constexpr const char* kPluginFile = "ogr_SurveySheet.so";
// A layer's extent reaches this far (degrees, a second of arc) past its
// points: a point on the extent's edge is never lost to a rounding.
constexpr double kExtentMargin = 1.0 / 3600;
constexpr const char* kFootprintsLayer = "footprints";

struct MapfileOptions : ArchiveOptions {
  std::string pluginDir;
  std::string url = "http://localhost/cgi-bin/mapserv";
};

// One clean file as a layer of the map.
struct MapLayer {
  std::string path;      // as walked
  std::string absolute;  // what MapServer opens, from wherever it runs
  std::string name;
  FileKind kind = FileKind::PointText;
  bool hasExtent = false;
  Footprint extent;
};

// What one file read gives the map.
struct MapEntry {
  FileSummary summary;
  MapLayer layer;
};

// The names of the map's outputs, all beside FILE.map.
struct MapOutputs {
  std::string map, conf, index;
  std::string alias;  // FILE's base name: the map's name in the configuration
};

// A mapfile string is written between double quotes; a quote, a backslash or
// a line break in it would end it or change it, so such a text is refused.
bool quotable(const std::string& text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f || c == '"' || c == '\\';
  });
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

bool outputsOf(const std::string& output, MapOutputs& o, std::string& reason) {
  std::size_t slash = output.find_last_of('/');
  std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
  if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".map") != 0) {
    reason = "the map's name ends in .map";
    return false;
  }
  o.alias = name.substr(0, name.size() - 4);
  // The alias is a part of every address the clients use.
  if (!std::all_of(o.alias.begin(), o.alias.end(),
                   [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; })) {
    reason = "the map's name before .map is letters, digits, - and _ (it is part of the address clients use)";
    return false;
  }
  std::string stem = output.substr(0, output.size() - 4);
  o.map = output;
  o.conf = stem + ".conf";
  o.index = stem + ".fgb";
  return true;
}

// An absolute path, for the configuration and the map.
bool absolutePath(const std::string& path, std::string& absolute) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return false;
  absolute = resolved;
  free(resolved);
  return true;
}

// The output's directory, absolute, and its name: the output itself is not
// there yet.
bool absoluteOutput(const std::string& path, std::string& absolute) {
  std::size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!absolutePath(dir, absolute)) return false;
  absolute += (absolute == "/" ? "" : "/") + name;
  return true;
}

bool hasPlugin(const std::string& dir) {
  struct stat st;
  return !dir.empty() && stat((dir + "/" + kPluginFile).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The directory GDAL loaded the plugin from (GDAL_DRIVER_PATH, or its own
// plugin directory), or empty when it loaded none.
std::string loadedPluginDir() {
  std::string dir;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) -> int {
        std::string path = info->dlpi_name != nullptr ? info->dlpi_name : "";
        std::size_t slash = path.find_last_of('/');
        if (slash == std::string::npos || path.compare(slash + 1, std::string::npos, kPluginFile) != 0) return 0;
        *static_cast<std::string*>(data) = slash == 0 ? "/" : path.substr(0, slash);
        return 1;
      },
      &dir);
  return dir;
}

// --plugin-dir, else where the GDAL that asc loads finds the plugin (so
// after prepareIndex, which loads it).
bool findPluginDir(const std::string& given, std::string& dir, std::string& reason) {
  std::string found = given.empty() ? loadedPluginDir() : given;
  if (hasPlugin(found) && absolutePath(found, dir)) return true;
  reason = given.empty()
               ? std::string("GDAL loads no ") + kPluginFile + " (GDAL_DRIVER_PATH or --plugin-dir names its directory)"
               : std::string("no ") + kPluginFile + " in " + given;
  return false;
}

// A layer name MapServer and the clients take (a letter, then letters,
// digits and _) from the path, so that it stays from run to run.
std::string layerNameOf(const std::string& path) {
  std::string name;
  std::size_t start = path.find_first_not_of("./");
  for (std::size_t i = start == std::string::npos ? path.size() : start; i < path.size(); ++i) {
    auto c = static_cast<unsigned char>(path[i]);
    name += std::isalnum(c) && c < 0x80 ? static_cast<char>(std::tolower(c)) : '_';
  }
  if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) name = "f_" + name;
  return name;
}

// Paths that give one name each get their path's hash added, the same in
// every run whatever else the archive holds.
void makeNamesUnique(std::vector<MapLayer>& layers) {
  std::map<std::string, int> uses;
  for (const MapLayer& l : layers) ++uses[l.name];
  for (MapLayer& l : layers) {
    if (uses[l.name] < 2) continue;
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (char c : l.path) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%08x", hash);
    l.name += suffix;
  }
}

void widen(Footprint& box, bool& has, double lon, double lat) {
  if (!has) box = {lon, lat, lon, lat};
  box = {std::min(box.west, lon), std::min(box.south, lat), std::max(box.east, lon), std::max(box.north, lat)};
  has = true;
}

// The box of a file's features and its sheet, in longitude and latitude.
MapLayer layerOf(const InputFile& file, const FileSummary& s) {
  MapLayer l;
  l.path = file.path;
  l.kind = file.loaded.kind;
  if (s.hasFootprint) {
    widen(l.extent, l.hasExtent, s.footprint.west, s.footprint.south);
    widen(l.extent, l.hasExtent, s.footprint.east, s.footprint.north);
  }
  if (isPointKind(l.kind)) {
    const PointText& t = *file.loaded.pointText;
    for (int i = 0; i < t.count; ++i)
      widen(l.extent, l.hasExtent, -degreesOfPacked(t.longitude[i]), degreesOfPacked(t.latitude[i]));
  }
  return l;
}

struct Datum {
  bool nad27 = false;
  const char* option() const { return nad27 ? "NAD27" : "NONE"; }
  // The EPSG's code of the geographic CRS, and the projection's text.
  const char* epsg() const { return nad27 ? "EPSG:4267" : "EPSG:4008"; }
  const char* projection() const { return nad27 ? "init=epsg:4267" : "+proj=longlat +ellps=clrk66 +no_defs"; }
};

std::string extentText(const Footprint& f) {
  char text[128];
  std::snprintf(text, sizeof text, "%.9f %.9f %.9f %.9f", f.west - kExtentMargin, f.south - kExtentMargin,
                f.east + kExtentMargin, f.north + kExtentMargin);
  return text;
}

std::string projectionBlock(const Datum& datum, const std::string& indent) {
  return indent + "PROJECTION\n" + indent + "  " + quoted(datum.projection()) + "\n" + indent + "END\n";
}

// The metadata every served layer has: a title, its fields in the GML and
// JSON with their types, and the feature id.
std::string layerMetadata(const std::string& title, const std::string& indent) {
  return indent + "METADATA\n" + indent + "  \"ows_title\" " + quoted(title) + "\n" + indent +
         "  \"gml_include_items\" \"all\"\n" + indent + "  \"gml_types\" \"auto\"\n" + indent +
         "  \"gml_featureid\" \"fid\"\n" + indent + "END\n";
}

std::string fileLayer(const MapLayer& l, const Datum& datum) {
  bool points = isPointKind(l.kind);
  std::string t = "  LAYER\n";
  t += "    NAME " + quoted(l.name) + "\n";
  t += std::string("    TYPE ") + (points ? "POINT" : "LINE") + "\n";
  t += "    STATUS ON\n";
  t += "    CONNECTIONTYPE OGR\n";
  t += "    CONNECTION " + quoted(l.absolute) + "\n";
  t += "    CONNECTIONOPTIONS\n";
  t += std::string("      \"DATUM\" ") + quoted(datum.option()) + "\n";
  // A .PTB's points in longitude and latitude like every other layer's.
  if (l.kind == FileKind::PointFile) t += "      \"LONLAT\" \"YES\"\n";
  t += "    END\n";
  // The feature id as a field: WFS and OGC API name each feature by it.
  t += std::string("    DATA \"SELECT FID AS fid, * FROM ") + (points ? "points" : "lines") + "\"\n";
  t += projectionBlock(datum, "    ");
  // Without an extent MapServer takes one from the map's and loses the
  // points on a sheet's edges.
  if (l.hasExtent) t += "    EXTENT " + extentText(l.extent) + "\n";
  // Any template makes the layer queryable, which OGC API lists alone.
  t += "    TEMPLATE \"queryable\"\n";
  t += layerMetadata(l.path, "    ");
  t += "  END\n";
  return t;
}

std::string footprintsLayer(const std::string& index, const std::string& indexLayer, const Datum& datum) {
  std::string t = "  LAYER\n";
  t += std::string("    NAME ") + quoted(kFootprintsLayer) + "\n";
  t += "    TYPE POLYGON\n";
  t += "    STATUS ON\n";
  t += "    CONNECTIONTYPE OGR\n";
  t += "    CONNECTION " + quoted(index) + "\n";
  // In single quotes: the layer's name is quoted in the query.
  t += "    DATA 'SELECT FID AS fid, * FROM \"" + indexLayer + "\"'\n";
  t += projectionBlock(datum, "    ");
  t += "    TEMPLATE \"queryable\"\n";
  t += layerMetadata("Footprints of the archive's files", "    ");
  t += "  END\n";
  return t;
}

std::string mapText(const MapOutputs& o, const std::string& index, const std::vector<MapLayer>& layers,
                    const Footprint& all, bool hasAll, const Datum& datum, const std::string& url) {
  std::string t = "# Written by asc mapfile; MapServer reads it with " + o.alias + ".conf (asc(1)).\n";
  t += "MAP\n";
  t += "  NAME " + quoted(o.alias) + "\n";
  t += "  UNITS DD\n";
  t += "  EXTENT " + (hasAll ? extentText(all) : std::string("-180 -90 180 90")) + "\n";
  t += projectionBlock(datum, "  ");
  t += "  WEB\n    METADATA\n";
  t += "      \"ows_title\" " + quoted("Survey archive " + o.alias) + "\n";
  t += "      \"wfs_enable_request\" \"*\"\n";
  t += "      \"oga_enable_request\" \"*\"\n";
  t += std::string("      \"ows_srs\" \"EPSG:4326 ") + datum.epsg() + "\"\n";
  // Nine decimals keep a thousandth of a second of arc.
  t += "      \"wfs_geometry_precision\" \"9\"\n";
  t += "      \"oga_onlineresource\" " + quoted(url + "/" + o.alias + "/ogcapi") + "\n";
  t += "    END\n  END\n";
  std::size_t slash = index.find_last_of('/');
  std::string indexName = index.substr(slash + 1);
  t += footprintsLayer(index, indexName.substr(0, indexName.rfind('.')), datum);
  for (const MapLayer& l : layers) t += fileLayer(l, datum);
  t += "END\n";
  return t;
}

std::string configText(const MapOutputs& o, const std::string& mapPath, const std::string& pluginDir,
                       const Datum& datum) {
  std::string t = "# Written by asc mapfile: MapServer's configuration for " + o.alias + ".map (asc(1)).\n";
  t += "CONFIG\n";
  t += "  ENV\n";
  t += "    \"GDAL_DRIVER_PATH\" " + quoted(pluginDir) + "\n";
  t += std::string("    \"SURVEYSHEET_DATUM\" ") + quoted(datum.option()) + "\n";
  // Only the maps named below are served, never a path a request names.
  t += "    \"MS_MAP_NO_PATH\" \"1\"\n";
  t += "  END\n";
  t += "  MAPS\n";
  t += "    " + quoted(o.alias) + " " + quoted(mapPath) + "\n";
  t += "  END\n";
  t += "END\n";
  return t;
}

bool openOutput(NamedOutput& output, const std::string& path) {
  std::string reason;
  if (output.open(path, reason)) return true;
  std::fprintf(stderr, "asc mapfile: %s: %s\n", path.c_str(), reason.c_str());
  return false;
}

bool commitText(NamedOutput& output, const std::string& path, const std::string& text) {
  std::string reason;
  if (output.commit(ByteView(reinterpret_cast<const unsigned char*>(text.data()), text.size()), reason)) return true;
  std::fprintf(stderr, "asc mapfile: %s: %s\n", path.c_str(), reason.c_str());
  return false;
}

int runMapfile(const MapfileOptions& o) {
  MapOutputs outputs;
  std::string reason, pluginDir, mapPath, indexPath;
  if (!outputsOf(o.output, outputs, reason)) {
    std::fprintf(stderr, "asc mapfile: %s: %s\n", o.output.c_str(), reason.c_str());
    return 2;
  }
  IndexTarget index;
  if (!prepareIndex(outputs.index, index, reason)) {
    std::fprintf(stderr, "asc mapfile: %s: %s\n", outputs.index.c_str(), reason.c_str());
    return 2;
  }
  if (!findPluginDir(o.pluginDir, pluginDir, reason)) {
    std::fprintf(stderr, "asc mapfile: %s\n", reason.c_str());
    return 2;
  }
  if (!absoluteOutput(outputs.map, mapPath) || !absoluteOutput(outputs.index, indexPath)) {
    std::fprintf(stderr, "asc mapfile: %s: %s\n", o.output.c_str(), std::strerror(errno));
    return 2;
  }
  if (o.url.rfind("http://", 0) != 0 && o.url.rfind("https://", 0) != 0) {
    std::fprintf(stderr, "asc mapfile: --url %s: an address begins with http:// or https://\n", o.url.c_str());
    return 2;
  }
  for (const std::string& text : {pluginDir, mapPath, o.url}) {
    if (quotable(text)) continue;
    std::fprintf(stderr, "asc mapfile: %s: a quote, a backslash or a control character cannot go into a mapfile\n",
                 text.c_str());
    return 2;
  }
  NamedOutput mapOutput, confOutput;
  if (!openOutput(mapOutput, outputs.map) || !openOutput(confOutput, outputs.conf)) return 2;
  Datum datum{index.nad27};

  bool failed = false;
  std::vector<BatchFile> files = takenFiles(o.paths, o.recursive, "mapfile", failed);
  StopSignals signals;
  std::vector<MapEntry> entries(files.size());
  bool whole = loadEach(files, o.jobs, o.quiet, signals.flag(), [&entries](std::size_t i, const InputFile& file) {
    entries[i].summary = summarize(file);
    if (entries[i].summary.verdict == Verdict::Clean) entries[i].layer = layerOf(file, entries[i].summary);
  });
  if (!whole || signals.stopped()) return stoppedBeforeWriting(signals, "mapfile", o.output);

  std::vector<FileSummary> summaries;
  std::vector<MapLayer> layers;
  Footprint all;
  bool hasAll = false;
  long damaged = 0;
  for (MapEntry& e : entries) {
    summaries.push_back(e.summary);
    const FileSummary& s = e.summary;
    if (s.verdict != Verdict::Clean) {
      std::fprintf(stderr, "asc mapfile: %s: %s; left out\n", s.path.c_str(), s.problems.front().c_str());
      ++damaged;
      continue;
    }
    MapLayer& l = e.layer;
    // The path as found is the layer's title, its absolute form what
    // MapServer opens: both go into the map.
    bool resolved = absolutePath(l.path, l.absolute);
    if (!resolved || !quotable(l.path) || !quotable(l.absolute)) {
      std::fprintf(
          stderr, "asc mapfile: %s: %s; left out\n", s.path.c_str(),
          !resolved ? std::strerror(errno) : "a quote, a backslash or a control character cannot go into a mapfile");
      ++damaged;
      continue;
    }
    l.name = layerNameOf(l.path);
    if (l.hasExtent) {
      widen(all, hasAll, l.extent.west, l.extent.south);
      widen(all, hasAll, l.extent.east, l.extent.north);
    }
    layers.push_back(std::move(l));
  }
  makeNamesUnique(layers);

  // The index first, then the map that shows it, then the configuration
  // that names the map: a reader finds nothing named that is not there.
  // Once begun, the outputs are written whole; a stop then only sets the status.
  const std::atomic<bool> neverStop{false};
  if (writeIndex(index, summaries, neverStop, reason) != IndexWrite::Written) {
    std::fprintf(stderr, "asc mapfile: %s: %s\n", outputs.index.c_str(), reason.c_str());
    return 1;
  }
  if (!commitText(mapOutput, outputs.map, mapText(outputs, indexPath, layers, all, hasAll, datum, o.url)) ||
      !commitText(confOutput, outputs.conf, configText(outputs, mapPath, pluginDir, datum)))
    return 1;
  long count = static_cast<long>(entries.size());
  std::printf("%ld files, %zu layers, %ld left out; %s, %s and %s written\n", count, layers.size(), damaged,
              outputs.map.c_str(), outputs.conf.c_str(), outputs.index.c_str());
  return endOfWrittenRun(signals, "mapfile", outputs.map + ", " + outputs.conf + " and " + outputs.index,
                         damaged == 0 && !failed ? 0 : 1);
}

}  // namespace

void addMapfileCommand(CLI::App& asc, int& status) {
  std::function<void(CLI::App&, MapfileOptions&)> own = [](CLI::App& command, MapfileOptions& options) {
    command
        .add_option("--plugin-dir", options.pluginDir,
                    "The SurveySheet plugin's directory (default: where GDAL finds it)")
        ->type_name("DIR");
    command
        .add_option("--url", options.url,
                    "The address clients reach mapserv at (default http://localhost/cgi-bin/mapserv)")
        ->type_name("URL");
  };
  addArchiveCommand(asc, status,
                    {"mapfile", "Write a MapServer map serving an archive's files over WFS and OGC API",
                     "The map to write, FILE.map; FILE.conf (MapServer's configuration) and FILE.fgb (the footprints) "
                     "are written beside it",
                     "FILE.map"},
                    runMapfile, own);
}
