// The footprint index of an archive, written through GDAL to the format the
// output's extension names. GDAL is loaded when an index is first written, so
// that no other command pays for loading it and its hundred libraries.
#pragma once

#include <string>
#include <vector>

#include "asc/summary.h"

struct IndexTarget {
  std::string path;  // as given
  std::string dir;   // its directory ("." for none) and name
  std::string name;
  std::string driver;  // GDAL's short name of the driver that writes it
  bool nad27 = false;  // EPSG:4267; else longitude and latitude on Clarke 1866
  std::string note;    // what the user should know of the format chosen, or empty
};

// Checks what can be checked before any file is read: GDAL loads, a vector
// driver that creates files claims the extension (none: GeoPackage), the
// directory exists and the name is free or a regular file, the datum is
// known (the SURVEYSHEET_DATUM configuration option, as the driver takes it).
bool prepareIndex(const std::string& path, IndexTarget& target, std::string& reason);

// One feature a file, in order: a sheet's limits or a boundary file's box as
// a polygon, no geometry where there is none. The dataset is written under a
// fresh directory beside the target and its files are renamed into place
// only when whole, each only over nothing or a regular file.
bool writeIndex(const IndexTarget& target, const std::vector<FileSummary>& files, std::string& reason);
