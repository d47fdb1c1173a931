#include "plot/report.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "formats/kinds.h"
#include "geometry/angles.h"
#include "plot/report_page.h"  // kReportPage: plot/report.html, made by the build
#include "plot/sheetplot.h"
#include "plot/sketch.h"
#include "plot/style.h"

namespace {

using Json = nlohmann::json;

constexpr std::string_view kDataMark = "@DATA@";

// A float as its shortest text reads back: 623.5, not 623.5000000000001.
Json shortFloat(double v) {
  if (!std::isfinite(v)) return nullptr;
  char text[32];
  auto end = std::to_chars(text, text + sizeof text, static_cast<float>(v)).ptr;
  *end = '\0';
  return std::strtod(text, nullptr);
}

// Degrees to a millionth (a decimetre on the ground).
double micro(double degrees) { return std::round(degrees * 1e6) / 1e6; }

Json orNull(int value, bool has) { return has ? Json(value) : Json(nullptr); }
Json orNull(const std::string& value) { return value.empty() ? Json(nullptr) : Json(value); }

// A latitude or an east longitude in degrees as the tools show angles,
// to the nearest second.
std::string degreesText(double degrees, AngleAxis axis) {
  double seconds = std::round(degrees * 3600);
  return angleText(static_cast<std::int64_t>(axis == AngleAxis::Latitude ? seconds : -seconds), axis);
}

// "30°00'00"N to 30°07'30"N, 97°07'30"W to 97°00'00"W".
std::string footprintText(const ReportRow& r) {
  return degreesText(r.south, AngleAxis::Latitude) + " to " + degreesText(r.north, AngleAxis::Latitude) + ", " +
         degreesText(r.west, AngleAxis::Longitude) + " to " + degreesText(r.east, AngleAxis::Longitude);
}

Json rowJson(const ReportRow& r) {
  Json box = nullptr, place = nullptr;
  if (r.hasFootprint) {
    box = {micro(r.west), micro(r.south), micro(r.east), micro(r.north)};
    place = footprintText(r);
  }
  return Json::array({r.name, orNull(r.kind), r.verdict, orNull(r.scale, r.scale > 0), orNull(r.units),
                      orNull(r.points, r.points >= 0), orNull(r.lines, r.lines >= 0),
                      r.hasZ ? shortFloat(r.zmin) : Json(nullptr), r.hasZ ? shortFloat(r.zmax) : Json(nullptr),
                      r.problems, box, r.sketch, r.warnings, place});
}

}  // namespace

std::string reportHtml(const std::vector<ReportRow>& rows) {
  Json data;
  // The sketches take their colours from the thumbnails' style.
  data["frameColour"] = kThumbnail.frameColour;
  data["lineColour"] = kThumbnail.lineColour;
  data["kinds"] = Json::array();
  for (const KindFacts& k : kKindTable) data["kinds"].push_back({{"code", k.code}, {"points", k.holdsPoints}});
  data["zColours"] = Json::array();
  for (int c = 0; c < kZClasses; ++c) data["zColours"].push_back(viridisColour(c / (kZClasses - 1.0)));
  Json files = Json::array();
  for (const ReportRow& row : rows) files.push_back(rowJson(row));
  data["files"] = std::move(files);
  std::string json = data.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::size_t mark = kReportPage.find(kDataMark);
  std::string out;
  out.reserve(kReportPage.size() + json.size() + json.size() / 64);
  out.append(kReportPage.substr(0, mark));
  // "<" only stands inside strings; escaped, no "</script" or "<!--" can end
  // the data block early.
  for (char c : json) {
    if (c == '<')
      out += "\\u003c";
    else
      out += c;
  }
  out.append(kReportPage.substr(mark + kDataMark.size()));
  return out;
}
