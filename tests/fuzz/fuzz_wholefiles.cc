// Fuzzing the whole-file readers on arbitrary bytes. Input: one selector
// byte, then the file; the selector picks the kind. Whatever reads without
// damage is written again, and what is written whole must read back to the
// same bytes: the writers and readers share one layout. The points of a
// file are projected (or turned back) by the one-pass loops and held bit for
// bit to the per-point functions, and the points the reader found clean are
// clean; a selector with bit 0x80 set gives the loops raw positions instead
// (see positions below). What the one reading calls clean must be whole (see
// requireCleanIsWhole); the version-2 readers, and the record statements
// over the bytes alone, are held to the record statements on a unit reading
// the same bytes; the text readers to the format statements reading them
// line by line on a unit, and to the dialogue's readers on a unit.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/recordframing.h"
#include "formats/boundarytext.h"
#include "formats/loadedfile.h"
#include "formats/pointtext.h"
#include "formats/sheet.h"
#include "geometry/projection.h"
#include "tests/support/memoryruntime.h"
#include "tests/support/statementlines.h"
#include "tests/support/statementrecords.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}

// The one-pass series and projection of every position against
// forwardSeries and projectToMap, bit for bit.
void requireForwardAsReference(std::span<const PackedAngle> longitude, std::span<const PackedAngle> latitude,
                               double centralMeridian) {
  const std::size_t n = longitude.size();
  std::vector<double> easting(n), northing(n);
  std::vector<float> x(n), y(n);
  forwardSeriesAll(longitude, latitude, centralMeridian, easting, northing);
  int outside = projectToMapAll(longitude, latitude, centralMeridian, x, y);
  const double nan = std::nan("");
  for (std::size_t i = 0; i < n; ++i) {
    std::optional<SeriesPoint> series =
        forwardSeries(packedToDegrees(latitude[i]) / DegreesPerRadian,
                      centralMeridian - packedToDegrees(longitude[i]) / DegreesPerRadian);
    std::optional<MapPoint> map = projectToMap(longitude[i], latitude[i], centralMeridian);
    require(sameBits(easting[i], series ? series->easting : nan) &&
            sameBits(northing[i], series ? series->northing : nan));
    require(sameBits(x[i], map ? map->x : nan) && sameBits(y[i], map ? map->y : nan));
    outside -= map ? 0 : 1;
  }
  require(outside == 0);
}

// The same for the inverse series and mapToPacked.
void requireInverseAsReference(std::span<const float> x, std::span<const float> y, double centralMeridian) {
  const std::size_t n = x.size();
  std::vector<double> phi(n), deltaLambda(n);
  std::vector<PackedAngle> longitude(n), latitude(n);
  auto refused = std::make_unique<bool[]>(n);
  inverseSeriesAll(x, y, phi, deltaLambda);
  int outside = mapToPackedAll(x, y, centralMeridian, longitude, latitude, std::span(refused.get(), n));
  const double nan = std::nan("");
  for (std::size_t i = 0; i < n; ++i) {
    std::optional<SeriesAngles> series = inverseSeries(x[i], y[i]);
    std::optional<GeoPoint> back = mapToPacked(x[i], y[i], centralMeridian);
    require(sameBits(phi[i], series ? series->phi : nan) &&
            sameBits(deltaLambda[i], series ? series->deltaLambda : nan));
    require(refused[i] == !back && longitude[i] == (back ? back->longitude : 0) &&
            latitude[i] == (back ? back->latitude : 0));
    outside -= back ? 0 : 1;
  }
  require(outside == 0);
}

// The store projectPoints filled, up to the point outside if any, against
// projectToMap; then every point of the text through the one-pass loops.
void requireProjectionAsReference(const PointText& text, double centralMeridian, const PointStore& points,
                                  const FileDamage& outside) {
  const int projected = outside ? static_cast<int>(outside.count) : text.count;
  for (int i = 0; i < projected; ++i) {
    std::optional<MapPoint> map = projectToMap(text.longitude[i], text.latitude[i], centralMeridian);
    require(map && sameBits(map->x, points.x[i]) && sameBits(map->y, points.y[i]));
  }
  if (outside) require(!projectToMap(text.longitude[projected], text.latitude[projected], centralMeridian));
  const auto n = static_cast<std::size_t>(text.count);
  requireForwardAsReference(std::span(text.longitude, n), std::span(text.latitude, n), centralMeridian);
}

// The text unprojectPoints filled, up to the point it cannot turn if any,
// against mapToPacked; then every point of the file through the loops.
void requireUnprojectionAsReference(const PointFile& file, const PointText& text, const FileDamage& turned) {
  if (turned.where == kSheetRecord) return;
  const double meridian = file.sheet.centralMeridian;
  const int back = turned ? static_cast<int>(turned.count) : text.count;
  for (int i = 0; i < back; ++i) {
    std::optional<GeoPoint> point = mapToPacked(file.points.x[i], file.points.y[i], meridian);
    require(point && point->longitude == text.longitude[i] && point->latitude == text.latitude[i]);
  }
  if (turned) require(!mapToPacked(file.points.x[back], file.points.y[back], meridian));
  const auto n = static_cast<std::size_t>(text.count);
  requireInverseAsReference(std::span(file.points.x, n), std::span(file.points.y, n), meridian);
}

// No file: a central meridian (the bits of a double), then eight bytes a
// point, taken as two packed angles for the forward loops and as two floats
// for the inverse ones.
void positions(ByteView bytes) {
  if (bytes.size() < 8) return;
  double meridian = 0;
  std::memcpy(&meridian, bytes.data(), sizeof meridian);
  const std::size_t n = (bytes.size() - 8) / 8;
  std::vector<PackedAngle> longitude(n), latitude(n);
  std::vector<float> x(n), y(n);
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char* point = bytes.data() + 8 + 8 * i;
    std::memcpy(&longitude[i], point, 4);
    std::memcpy(&latitude[i], point + 4, 4);
    std::memcpy(&x[i], point, 4);
    std::memcpy(&y[i], point + 4, 4);
  }
  requireForwardAsReference(longitude, latitude, meridian);
  requireInverseAsReference(x, y, meridian);
}

void pointFile(ByteView bytes) {
  auto file = std::make_unique<PointFile>();
  FileDamage damage = readPointFile(bytes, *file);
  auto reference = std::make_unique<PointFile>();
  FileDamage expected = statementReadPointFile(bytes, *reference);
  require(samePointFileReading(damage, *file, expected, *reference));
  auto inMemory = std::make_unique<PointFile>();
  require(samePointFileReading(bytesReadPointFile(bytes, *inMemory), *inMemory, expected, *reference));
  if (damage) return;
  Bytes written = pointFileBytes(file->title, file->sheet, file->points);
  auto again = std::make_unique<PointFile>();
  require(!readPointFile(written, *again));
  require(pointFileBytes(again->title, again->sheet, again->points) == written);
  auto text = std::make_unique<PointText>();
  FileDamage turned = unprojectPoints(*file, *text);
  requireUnprojectionAsReference(*file, *text, turned);
  if (!turned) pointTextBytes(*text);
}

void boundaryFile(ByteView bytes) {
  auto file = std::make_unique<BoundaryFile>();
  FileDamage damage = readBoundaryFile(bytes, *file);
  auto reference = std::make_unique<BoundaryFile>();
  FileDamage expected = statementReadBoundaryFile(bytes, *reference);
  require(sameBoundaryFileReading(damage, *file, expected, *reference));
  auto inMemory = std::make_unique<BoundaryFile>();
  require(sameBoundaryFileReading(bytesReadBoundaryFile(bytes, *inMemory), *inMemory, expected, *reference));
  if (damage) return;
  Bytes written = boundaryFileBytes(file->title, file->store);
  auto again = std::make_unique<BoundaryFile>();
  require(!readBoundaryFile(written, *again));
  require(boundaryFileBytes(again->title, again->store) == written);
  boundaryTextBytes(file->store);
}

// The points the reader leaves out of unsureAt (listed in order, each
// once) hold nothing the value checks would find.
void requireUnsureListed(const PointText& text) {
  int k = 0;
  for (int i = 0; i < text.count; ++i) {
    if (k < text.unsure && text.unsureAt[k] == i) {
      ++k;
      continue;
    }
    require(checkPackedAngle(text.longitude[i], AngleAxis::Longitude) == Damage::None &&
            checkPackedAngle(text.latitude[i], AngleAxis::Latitude) == Damage::None &&
            checkText(text.label[i].data(), text.label[i].size()) == Damage::None);
  }
  require(k == text.unsure);
}

// The dialogue's reading of a text file: its readers on a unit.
template <typename Read>
FileDamage onUnit(ByteView bytes, const char* name, Read read) {
  auto rt = memoryRuntime();
  connectMemoryInput(*rt, kMemoryUnit, UnitKind::TextIn, name, bytes);
  return read(*rt);
}

void pointText(ByteView bytes) {
  auto text = std::make_unique<PointText>();
  FileDamage damage = readPointText(bytes, *text);
  requireUnsureListed(*text);
  auto reference = std::make_unique<PointText>();
  require(samePointReading(damage, *text, statementPointText(bytes, kPointHeaderRead, kPointLineRead, *reference),
                           *reference));
  FileDamage unit = onUnit(bytes, "PTA", [&](Runtime& rt) {
    FileDamage d = readPointHeader(rt, kMemoryUnit, reference->header);
    return d ? d : readPointLines(rt, kMemoryUnit, *reference);
  });
  require(samePointReading(damage, *text, unit, *reference));
  if (damage) return;
  // A field written as asterisks does not read back: only a file written
  // whole is held to the round trip.
  int lost = 0;
  Bytes written = pointTextBytes(*text, &lost);
  auto again = std::make_unique<PointText>();
  if (lost == 0) {
    require(!readPointText(written, *again));
    require(pointTextBytes(*again) == written);
  }
  SheetValues sheet;
  auto points = std::make_unique<PointStore>();
  if (computeSheet(text->header.corners, sheet)) return;
  FileDamage outside = projectPoints(*text, sheet, *points);
  requireProjectionAsReference(*text, sheet.centralMeridian, *points, outside);
  if (!outside) pointFileBytes(blankText<80>(), sheet, *points);
}

void boundaryText(ByteView bytes) {
  auto store = std::make_unique<BoundaryStore>();
  std::array<Label, kMaxLines> labels;
  FileDamage damage = readBoundaryText(bytes, *store, labels.data());
  auto reference = std::make_unique<BoundaryStore>();
  std::array<Label, kMaxLines> referenceLabels;
  FileDamage read = statementBoundaryText(bytes, kBoundaryLineRead, *reference, referenceLabels.data());
  require(sameBoundaryReading(damage, *store, labels.data(), read, *reference, referenceLabels.data()));
  read = onUnit(bytes, "LNA",
                [&](Runtime& rt) { return readBoundaryText(rt, kMemoryUnit, *reference, referenceLabels.data()); });
  require(sameBoundaryReading(damage, *store, labels.data(), read, *reference, referenceLabels.data()));
  if (damage) return;
  boundaryFileBytes(blankText<80>(), *store);
  boundaryTextBytes(*store);
}

// A corner's two readings agree: its parts summed (as the tools show it)
// and packed (as the importer projects it) name one angle.
bool oneReading(const DmsAngle& row) {
  std::optional<PackedAngle> packed = packAngle(row.degrees, row.minutes, row.seconds);
  if (!packed) return false;
  std::int64_t p = *packed < 0 ? -std::int64_t{*packed} : *packed;
  std::int64_t thousandths = (p / 10000000 * 3600 + p / 100000 % 100 * 60) * 1000 + p % 100000;
  std::int64_t summed = wholeSeconds(row) * 1000;
  return (*packed < 0 ? -thousandths : thousandths) == summed;
}

// What the one reading calls clean is whole. A version-2 file is its records
// and nothing else: the end mark its last byte, and written again from its
// stores the same bytes (where its extent is the corners'). A .PTB's text
// form holds corners the forward projection takes and points on the globe
// with a Z; a .PTA's corners have one reading.
void requireCleanIsWhole(FileKind kind, ByteView bytes) {
  LoadedFile f = loadDataFile(kind, bytes);
  if (f.damaged()) return;
  bool extentAsFormed = std::none_of(f.warnings.begin(), f.warnings.end(),
                                     [](const FileDamage& w) { return w.damage == Damage::ExtentDiffers; });
  if (!isTextKind(kind)) require(scanRecordFraming(bytes.data(), bytes.size()).end == FramingEnd::EndMark);
  switch (kind) {
    case FileKind::PointFile: {
      SheetValues sheet = f.pointFile->sheet;
      if (extentAsFormed)
        require(pointFileBytes(f.pointFile->title, sheet, f.pointFile->points) == Bytes(bytes.begin(), bytes.end()));
      const PointText& text = *f.pointText;
      SheetValues again;
      require(!computeSheet(text.header.corners, again));
      for (int i = 0; i < text.count; ++i) {
        require(checkPackedAngle(text.longitude[i], AngleAxis::Longitude) == Damage::None &&
                checkPackedAngle(text.latitude[i], AngleAxis::Latitude) == Damage::None && std::isfinite(text.z[i]));
      }
      break;
    }
    case FileKind::BoundaryFile:
      require(boundaryFileBytes(f.boundary->title, f.boundary->store) == Bytes(bytes.begin(), bytes.end()));
      break;
    case FileKind::PointText:
      for (const DmsAngle& row : f.pointText->header.corners.rows) require(oneReading(row));
      break;
    case FileKind::BoundaryText:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  ByteView bytes(data + 1, size - 1);
  if ((data[0] & 0x80) != 0) {
    positions(bytes);
    return 0;
  }
  static constexpr FileKind kKinds[] = {FileKind::PointFile, FileKind::BoundaryFile, FileKind::PointText,
                                        FileKind::BoundaryText};
  requireCleanIsWhole(kKinds[data[0] % 4], bytes);
  switch (data[0] % 4) {
    case 0:
      pointFile(bytes);
      break;
    case 1:
      boundaryFile(bytes);
      break;
    case 2:
      pointText(bytes);
      break;
    default:
      boundaryText(bytes);
      break;
  }
  return 0;
}
