// The archive report: one self-contained HTML page with an overview map of
// every file's footprint coloured by its verdict, and a compact table, one
// line a file, that sorts and filters. The table holds only the rows on the
// screen, and a file's picture is drawn from its sketch when its row comes
// into view or is opened, so that the page opens as fast for tens of
// thousands of files as for a few.
#pragma once

#include <string>
#include <vector>

struct ReportRow {
  std::string name;     // the path as given
  std::string kind;     // the kind's code ("PTA"); empty: not a data file
  std::string verdict;  // "clean", "damaged", "unreadable"
  std::vector<std::string> problems;
  // They leave the verdict alone.
  std::vector<std::string> warnings;
  int scale = 0;  // 0: none
  std::string units;
  int points = -1;  // -1: none
  int lines = -1;
  bool hasZ = false;
  double zmin = 0, zmax = 0;
  bool hasFootprint = false;
  double west = 0, south = 0, east = 0, north = 0;  // degrees, east positive
  std::string sketch;                               // sketchText; empty: nothing to draw
};

std::string reportHtml(const std::vector<ReportRow>& rows);
