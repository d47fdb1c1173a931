// The footprint index of an archive, written through GDAL to the format the
// output's extension names. GDAL is loaded when an index is first written, so
// that no other command pays for loading it and its hundred libraries.
#pragma once

#include <atomic>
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
  // The names the format writes beside the target (a shapefile's .shx, .dbf,
  // ...), as an empty trial index wrote them.
  std::vector<std::string> sidecars;
  // The run's own directory beside the target (".asc-index-PID-XXXXXX"),
  // locked while the run lives and removed with the target: a killed run's
  // is removed by the next run in that directory.
  std::string scratch;
  int dirFd = -1;
  int scratchFd = -1;

  IndexTarget() = default;
  ~IndexTarget();
  IndexTarget(const IndexTarget&) = delete;
  IndexTarget& operator=(const IndexTarget&) = delete;
};

// Checks what can be checked before any file is read: GDAL loads, a vector
// driver that creates files claims the extension (none: GeoPackage), the
// datum is known (the SURVEYSHEET_DATUM configuration option, as the driver
// takes it), the directory exists and can be written in, and the target's
// name and every name the format writes beside it are free or regular files.
// Removes the scratch of dead runs from the directory.
bool prepareIndex(const std::string& path, IndexTarget& target, std::string& reason);

enum class IndexWrite { Written, Stopped, Failed };

// One feature a file, in order: a sheet's limits or a boundary file's box as
// a polygon, no geometry where there is none. The dataset is written whole
// in the scratch directory, then put in place, each file only over nothing
// or a regular file. A dataset of several files loses its old main file
// first and gets the new one last, so that no reader ever pairs one run's
// main file with another's sidecars. A stop set before the files are put in
// place leaves the old index as it was (Stopped); once they are, it is
// written.
IndexWrite writeIndex(IndexTarget& target, const std::vector<FileSummary>& files, const std::atomic<bool>& stop,
                      std::string& reason);

// The same dataset, its layer named as given, written in the target's
// scratch directory only, for a caller that adds to it before it puts it in
// place itself: its path, or empty with the reason.
std::string writeIndexInScratch(const IndexTarget& target, const std::string& layerName,
                                const std::vector<FileSummary>& files, std::string& reason);
