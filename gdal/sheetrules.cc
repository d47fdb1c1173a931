// The rules of what a file holds, shared by the writer of new files and the
// editor of opened ones: texts in the file's encoding and their widths,
// positions, geometries, corners, and the columns of a text file.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "formats/boundarytext.h"
#include "formats/sheet.h"
#include "gdal/surveysheet.h"

namespace {

// The code point of the UTF-8 sequence at text[at], and its length; 0 and 1
// when the bytes there are not one.
std::pair<unsigned, std::size_t> utf8At(const std::string& text, std::size_t at) {
  auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length == 1 || at + length > text.size() || !CPLIsUTF8(text.c_str() + at, static_cast<int>(length))) {
    return {0, 1};
  }
  unsigned code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return {code, length};
}

}  // namespace

// A text for a message: control characters as \xNN, so that the message
// stays one line.
std::string shownText(const std::string& text) {
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    out += byte < 0x20 || byte == 0x7f ? std::string(CPLSPrintf("\\x%02X", byte)) : std::string(1, c);
  }
  return out;
}

std::string positionProblem(double longitude, double latitude) {
  // Checked as the file will hold them: packed, longitudes counting west.
  auto west = packedOfDegrees(-longitude);
  auto north = packedOfDegrees(latitude);
  if (west && north && checkPackedAngle(*west, AngleAxis::Longitude) == Damage::None &&
      checkPackedAngle(*north, AngleAxis::Latitude) == Damage::None) {
    return {};
  }
  return CPLSPrintf("longitude %.12g, latitude %.12g is not a position in degrees", longitude, latitude);
}

std::string zProblem(double z) {
  if (std::isfinite(static_cast<float>(z))) return {};
  return CPLSPrintf("Z %g does not fit a single-precision value", z);
}

std::string gridProblem(double pointsMeridian, double sheetMeridian) {
  if (std::fabs(pointsMeridian - sheetMeridian) <= 1e-7) return {};
  return CPLSPrintf(
      "the points are on a grid with central meridian %.9g, the sheet's is %.9g; reproject them, for example with "
      "-t_srs EPSG:4267",
      pointsMeridian, sheetMeridian);
}

std::string sameLabelText(const char* neighbour, const std::string& label) {
  return CPLSPrintf("%s has the label \"%s\", and the two would read back as one line", neighbour,
                    shownText(label).c_str());
}

std::string outsideText() { return damageText(FileKind::PointFile, Damage::OutsideRange); }

std::optional<std::string> encodedText(const std::string& text, const std::string& encoding) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return text;
  if (!CPLIsUTF8(text.c_str(), static_cast<int>(text.size()))) return std::nullopt;
  if (EQUAL(encoding.c_str(), CPL_ENC_UTF8)) return text;
  // Recoded there and back: a character the encoding lacks comes back as
  // another one.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  char* there = CPLRecode(text.c_str(), CPL_ENC_UTF8, encoding.c_str());
  char* back = CPLRecode(there, encoding.c_str(), CPL_ENC_UTF8);
  CPLPopErrorHandler();
  std::optional<std::string> held;
  if (text == back) held = there;
  CPLFree(there);
  CPLFree(back);
  return held;
}

std::string decodedText(const std::string& bytes, const std::string& encoding) {
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return bytes;
  }
  // A file said to be in UTF-8 whose bytes are not is read as ISO-8859-1,
  // so that what a client gets is always UTF-8.
  const char* from = encoding.c_str();
  if (EQUAL(from, CPL_ENC_UTF8)) {
    if (CPLIsUTF8(bytes.c_str(), static_cast<int>(bytes.size()))) return bytes;
    from = CPL_ENC_ISO8859_1;
  }
  CPLPushErrorHandler(CPLQuietErrorHandler);
  char* text = CPLRecode(bytes.c_str(), from, CPL_ENC_UTF8);
  CPLPopErrorHandler();
  std::string out = text;
  CPLFree(text);
  return out;
}

namespace {

// Why a text a file holds in WIDTH columns cannot go there (a control
// character, a character its encoding cannot hold, or its length),
// described; empty when it can.
std::string textProblem(const std::string& text, std::size_t width, const std::string& encoding) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    // The model's test of a control character, so that no written text is damage.
    if (checkText(&text[i], 1) != Damage::None) return CPLSPrintf("holds the control character 0x%02X", byte);
  }
  std::optional<std::string> held = encodedText(text, encoding);
  if (!held) {
    for (std::size_t i = 0; i < text.size();) {
      auto [code, length] = utf8At(text, i);
      if (code == 0 && static_cast<unsigned char>(text[i]) >= 0x80) {
        return CPLSPrintf("holds the byte 0x%02X, which is not UTF-8", static_cast<unsigned char>(text[i]));
      }
      if (code != 0 && !encodedText(text.substr(i, length), encoding)) {
        return CPLSPrintf("holds \"%s\" (U+%04X), which the file's encoding %s cannot hold",
                          text.substr(i, length).c_str(), code, encoding.c_str());
      }
      i += length;
    }
    return CPLSPrintf("cannot be written in the file's encoding %s", encoding.c_str());
  }
  if (held->size() > width) {
    return CPLSPrintf("is longer than the %d characters a file holds", static_cast<int>(width));
  }
  return {};
}

// Why a text cannot go into WIDTH columns, after what it is ("label"):
// 'label "C\x0AD" holds ...'; empty when it can.
std::string namedTextProblem(const char* named, const std::string& text, std::size_t width,
                             const std::string& encoding) {
  std::string problem = textProblem(text, width, encoding);
  return problem.empty() ? problem : named + std::string(" \"") + shownText(text) + "\" " + problem;
}

}  // namespace

std::string geometryProblem(const OGRGeometry* geometry, OGRwkbGeometryType wanted) {
  const char* held = wanted == wkbPoint ? ", not a point" : ", not a line string";
  if (geometry == nullptr) return std::string("is without a geometry") + held;
  // An empty point has no place to write.
  if (wkbFlatten(geometry->getGeometryType()) == wanted && (wanted != wkbPoint || !geometry->IsEmpty())) return {};
  return std::string("is ") + geometry->getGeometryName() + held;
}

std::string labelProblem(const std::string& label, const std::string& encoding) {
  return namedTextProblem("label", label, std::tuple_size_v<Label>, encoding);
}

std::string unitsProblem(const std::string& units, const std::string& encoding, const char* named) {
  return namedTextProblem(named, units, std::tuple_size_v<Units>, encoding);
}

std::string titleProblem(const std::string& title, const std::string& encoding) {
  return namedTextProblem("sheet title", title, kUnitsWordOffset, encoding);
}

std::string cornersProblem(FileKind kind, const CornerSet& corners, SheetValues& sheet) {
  if (Damage d = checkCorners(corners); d != Damage::None) return damageText(kind, d, DamageOf::Sheet);
  if (computeSheet(corners, sheet)) return damageText(kind, Damage::OutsideRange, DamageOf::Sheet);
  return {};
}

int lostInText(const PointHeader& header, PackedAngle longitude, PackedAngle latitude, float z) {
  auto text = std::make_unique<PointText>();
  text->header = header;
  int without = 0, with = 0;
  pointTextBytes(*text, &without);
  text->count = 1;
  text->longitude[0] = longitude;
  text->latitude[0] = latitude;
  text->z[0] = z;
  text->label[0] = blankText<8>();
  pointTextBytes(*text, &with);
  return with - without;
}

int lostInText(const std::vector<PackedAngle>& longitudes, const std::vector<PackedAngle>& latitudes) {
  auto store = std::make_unique<BoundaryStore>();
  for (std::size_t i = 0; i < longitudes.size(); ++i) {
    store->longitude[i] = longitudes[i];
    store->latitude[i] = latitudes[i];
  }
  store->length[0] = static_cast<std::int16_t>(longitudes.size());
  store->lineCount = 1;
  store->pointCount = static_cast<std::int16_t>(longitudes.size());
  int lost = 0;
  boundaryTextBytes(*store, &lost);
  return lost;
}
