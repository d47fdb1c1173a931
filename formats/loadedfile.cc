#include "formats/loadedfile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

#include "common/lanes.h"
#include "common/recordframing.h"
#include "common/textlines.h"
#include "formats/boundarytext.h"
#include "formats/sheet.h"
#include "geometry/projection.h"

namespace {

// A store for one file. Default-initialised: each reader sets what it fills
// and nothing here reads further, so zeroing it first would only cost time.
template <typename Store>
std::unique_ptr<Store> fresh() {
  return std::unique_ptr<Store>(new Store);
}

constexpr std::int64_t kSecondsPerDegree = 3600;
constexpr std::int64_t kThousandthsPerSecond = 1000;

std::int64_t magnitude(std::int64_t v) { return v < 0 ? -v : v; }

Damage checkRange(std::int64_t seconds, std::int64_t unitsPerSecond, AngleAxis axis) {
  const std::int64_t limit = (axis == AngleAxis::Latitude ? 90 : 180) * kSecondsPerDegree * unitsPerSecond;
  if (magnitude(seconds) <= limit) return Damage::None;
  return axis == AngleAxis::Latitude ? Damage::LatitudeRange : Damage::LongitudeRange;
}

// A packed angle is DDDMMSSsss with the sign of the whole: its parts are
// those of its magnitude, which fits an unsigned 32-bit word (two divisions
// by constants, each a multiply). With minutes and seconds below 60, the
// angle is within L degrees exactly when its magnitude is at most L0000000.
inline Damage packedAngleDamage(PackedAngle angle, AngleAxis axis) {
  const std::uint32_t m = angle < 0 ? 0u - static_cast<std::uint32_t>(angle) : static_cast<std::uint32_t>(angle);
  const std::uint32_t belowDegrees = m % 10000000u;
  if (belowDegrees / 100000u >= 60 || belowDegrees % 100000u >= 60 * kThousandthsPerSecond) return Damage::AngleParts;
  if (axis == AngleAxis::Latitude)
    return m <= static_cast<std::uint32_t>(kLatitudeRange) ? Damage::None : Damage::LatitudeRange;
  return m <= static_cast<std::uint32_t>(kLongitudeRange) ? Damage::None : Damage::LongitudeRange;
}

// ---- Every point at once ---------------------------------------------------------
//
// The checks every point of a clean file passes, four points a step in the
// lanes of a vector of the compiler's (SSE2 on x86-64), each true when no
// point fails it; the points are looked at one by one only when one does.
typedef std::int32_t WordLanes __attribute__((vector_size(16)));
typedef float RealLanes __attribute__((vector_size(16)));
constexpr int kLanes = 4;

template <typename Lanes, typename T>
Lanes lanesOf(const T* at) {
  static_assert(sizeof(Lanes) == kLanes * sizeof(T));
  Lanes lanes;
  std::memcpy(&lanes, at, sizeof lanes);
  return lanes;
}

bool anyLane(WordLanes failed) {
  for (int k = 0; k < kLanes; ++k) {
    if (failed[k] != 0) return true;
  }
  return false;
}

// Every value within [low, high].
bool allWithin(const std::int32_t* values, int n, std::int32_t low, std::int32_t high) {
  WordLanes failed = {};
  int i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    WordLanes v = lanesOf<WordLanes>(values + i);
    failed |= (v < low) | (v > high);
  }
  bool within = !anyLane(failed);
  for (; i < n; ++i) within &= values[i] >= low && values[i] <= high;
  return within;
}

// The bits of a float's magnitude: from those of 2^23 up every float is a
// whole number, infinite or not a number.
constexpr std::int32_t kMagnitudeBits = 0x7FFFFFFF;
constexpr std::int32_t kTwoToThe23Bits = 0x4B000000;
constexpr std::int32_t kInfinityBits = 0x7F800000;

// Every value finite.
bool allFinite(const float* values, int n) {
  WordLanes failed = {};
  int i = 0;
  for (; i + kLanes <= n; i += kLanes) failed |= (lanesOf<WordLanes>(values + i) & kMagnitudeBits) >= kInfinityBits;
  bool finite = !anyLane(failed);
  for (; i < n; ++i) finite &= std::isfinite(values[i]);
  return finite;
}

// A map coordinate of no fraction of a metre (what is not a number is
// another check's): below 2^23 its integer part is exact.
inline bool wholeMetres(float v) {
  std::int32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return (bits & kMagnitudeBits) >= kTwoToThe23Bits || static_cast<float>(static_cast<std::int32_t>(v)) == v;
}

bool allWholeMetres(const float* values, int n) {
  WordLanes failed = {};
  int i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    // Lanes of 2^23 and up are whole: they are zeroed, so that every lane
    // converts within the range of an integer.
    WordLanes bits = lanesOf<WordLanes>(values + i);
    WordLanes small = (bits & kMagnitudeBits) < kTwoToThe23Bits;
    auto v = reinterpret_cast<RealLanes>(bits & small);
    RealLanes cut = __builtin_convertvector(__builtin_convertvector(v, WordLanes), RealLanes);
    failed |= small & (cut != v);
  }
  bool whole = !anyLane(failed);
  for (; i < n; ++i) whole &= wholeMetres(values[i]);
  return whole;
}

// Every point's angles clean as packedAngleDamage finds them, in double
// lanes: the magnitude of a packed angle and its parts are
// integers below 2^31, so each quotient by a power of ten, rounded once,
// truncates to the exact one and every product and difference is exact.
typedef double AngleLanes __attribute__((vector_size(16)));
typedef std::int64_t AngleMasks __attribute__((vector_size(16)));
typedef std::int32_t AnglePair __attribute__((vector_size(8)));

AngleLanes truncatedLanes(AngleLanes v) {
  return __builtin_convertvector(__builtin_convertvector(v, AnglePair), AngleLanes);
}

// The lanes whose angle has minutes or seconds of 60 or more, or lies
// beyond range.
AngleMasks uncleanAngles(AnglePair packed, double range) {
  const AngleLanes value = __builtin_convertvector(packed, AngleLanes);
  const AngleLanes m =
      reinterpret_cast<AngleLanes>(reinterpret_cast<AngleMasks>(value) & std::numeric_limits<std::int64_t>::max());
  const AngleLanes belowDegrees = m - truncatedLanes(m / 10000000.0) * 10000000.0;
  const AngleLanes belowMinutes = belowDegrees - truncatedLanes(belowDegrees / 100000.0) * 100000.0;
  return (belowDegrees >= 60.0 * 100000.0) | (belowMinutes >= 60.0 * kThousandthsPerSecond) | (m > range);
}

// Four points a step, each angle's four lanes taken as two pairs.
bool allPositionsClean(const PackedAngle* longitude, const PackedAngle* latitude, int n) {
  AngleMasks failed = {};
  int i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    const WordLanes lon = lanesOf<WordLanes>(longitude + i);
    const WordLanes lat = lanesOf<WordLanes>(latitude + i);
    failed |= uncleanAngles(__builtin_shufflevector(lon, lon, 0, 1), kLongitudeRange) |
              uncleanAngles(__builtin_shufflevector(lon, lon, 2, 3), kLongitudeRange) |
              uncleanAngles(__builtin_shufflevector(lat, lat, 0, 1), kLatitudeRange) |
              uncleanAngles(__builtin_shufflevector(lat, lat, 2, 3), kLatitudeRange);
  }
  bool clean = (failed[0] | failed[1]) == 0;
  for (; i < n; ++i) {
    clean &= packedAngleDamage(longitude[i], AngleAxis::Longitude) == Damage::None &&
             packedAngleDamage(latitude[i], AngleAxis::Latitude) == Damage::None;
  }
  return clean;
}

// The first value damage of one point (its line or its index), or None.
Damage checkPosition(PackedAngle longitude, PackedAngle latitude) {
  if (Damage d = packedAngleDamage(longitude, AngleAxis::Longitude); d != Damage::None) return d;
  return packedAngleDamage(latitude, AngleAxis::Latitude);
}

// Damage is kept in the order of the file: by its place, then by the point
// of a record; a stable sort keeps the order of what was found at one place.
void sortDamage(std::vector<FileDamage>& damage) {
  std::stable_sort(damage.begin(), damage.end(), [](const FileDamage& a, const FileDamage& b) {
    if (a.where != b.where) return a.where < b.where;
    return a.count < b.count;
  });
}

bool damagedAt(const std::vector<FileDamage>& damage, int where) {
  return std::any_of(damage.begin(), damage.end(), [where](const FileDamage& d) { return d.where == where; });
}

// Whether a value damage names point index of a record already.
bool damagedPoint(const std::vector<FileDamage>& damage, int record, int index) {
  return std::any_of(damage.begin(), damage.end(),
                     [record, index](const FileDamage& d) { return d.where == record && d.count == index; });
}

// A Z that is not a number or infinite: the text form has no field for it.
// Of a point not found damaged already (its line, or its index in record).
void checkZ(const float* z, int count, bool text, std::vector<FileDamage>& damage) {
  if (allFinite(z, count)) return;
  for (int i = 0; i < count; ++i) {
    if (std::isfinite(z[i])) continue;
    int where = text ? kFirstDataLine + i : kPointsRecord;
    if (text ? damagedAt(damage, where) : damagedPoint(damage, where, i)) continue;
    damage.push_back({Damage::ZNotFinite, where, 0, i});
  }
}

// ---- Warnings ------------------------------------------------------------------

// A point may lie this far outside the corners (thousandths of a second):
// a .PTB's corners are rebuilt to whole seconds and its points stand on
// whole metres, so a point on the edge of its sheet turns back a little
// either side of it.
constexpr std::int64_t kEdgeTolerance = 500;

// The sheet's limits widened by the tolerance, as packed angles, which
// compare as the angles do while their minutes and seconds are below 60.
struct PackedLimits {
  PackedAngle south, north, east, west;
};

std::optional<PackedLimits> packedLimits(const CornerSet& corners) {
  auto bound = [](const DmsAngle& a, std::int64_t by) { return packThousandths(wholeSeconds(a) * 1000 + by); };
  auto south = bound(corners.rows[SouthernLatitude], -kEdgeTolerance);
  auto north = bound(corners.rows[NorthernLatitude], kEdgeTolerance);
  auto east = bound(corners.rows[EasternLongitude], -kEdgeTolerance);  // longitudes count positive to the west
  auto west = bound(corners.rows[WesternLongitude], kEdgeTolerance);
  if (!south || !north || !east || !west) return std::nullopt;
  return PackedLimits{*south, *north, *east, *west};
}

// Every point, of those with no damage, that lies outside the corners.
void warnOfPointsOutside(const PointText& text, int count, bool textFile, const std::vector<FileDamage>& damage,
                         std::vector<FileDamage>& warnings) {
  std::optional<PackedLimits> limits = packedLimits(text.header.corners);
  if (!limits) return;
  const PackedLimits l = *limits;
  if (allWithin(text.latitude, count, l.south, l.north) && allWithin(text.longitude, count, l.east, l.west)) return;
  for (int i = 0; i < count; ++i) {
    PackedAngle lon = text.longitude[i], lat = text.latitude[i];
    if (lat >= l.south && lat <= l.north && lon >= l.east && lon <= l.west) continue;
    int where = textFile ? kFirstDataLine + i : kPointsRecord;
    if (textFile ? damagedAt(damage, where) : damagedPoint(damage, where, i)) continue;
    warnings.push_back({Damage::OutsideSheet, where, 0, i});
  }
}

// What a .PTB's writers always give it, where the file differs: the extent
// formed from the corners, the Z range over the points (formed as the
// importer forms it), whole metres.
void warnOfSheetValues(const PointFile& file, int count, std::vector<FileDamage>& warnings) {
  const SheetValues& stored = file.sheet;
  SheetValues formed = stored;
  formExtent(formed);
  // Compared as numbers: a NaN differs from everything.
  if (!(formed.xmin == stored.xmin && formed.xmax == stored.xmax && formed.ymin == stored.ymin &&
        formed.ymax == stored.ymax))
    warnings.push_back({Damage::ExtentDiffers, kSheetRecord, 0, 0});
  const PointStore& p = file.points;
  formZRange(formed, p.z, count);
  if (!(formed.zmin == stored.zmin && formed.zmax == stored.zmax))
    warnings.push_back({Damage::ZRangeDiffers, kSheetRecord, 0, 0});
  bool whole = allWholeMetres(p.x, count) && allWholeMetres(p.y, count);
  for (int i = 0; i < count && !whole; ++i) {
    if (!wholeMetres(p.x[i]) || !wholeMetres(p.y[i])) warnings.push_back({Damage::OffWholeMetres, kPointsRecord, 0, i});
  }
}

// ---- What the records of a version-2 file leave over ----------------------------

// A title word, of words [0, words), holding a control character: the first.
void checkTitleWords(const TitleBlock& title, int words, int record, std::vector<FileDamage>& damage) {
  for (int w = 0; w < words; ++w) {
    if (checkText(title.data() + 4 * w, 4) != Damage::None) {
      damage.push_back({Damage::TitleControl, record, 0, w});
      return;
    }
  }
}

void checkVersion(const VersionText& version, int record, std::vector<FileDamage>& damage) {
  if (!std::equal(version.begin(), version.end(), kVersionText.begin()))
    damage.push_back({Damage::NotVersion2, record, 0, 0});
}

// A file the reader took whole holds its records and nothing else: no
// record after its last one, no record longer than its items, and the end
// mark as its last byte (the test a rerun makes of an output). expected
// gives each record's length in bytes; a record sized by a negative point
// count (countRecord holds it) holding points is named for the count.
void checkWholeFile(ByteView bytes, const std::vector<std::size_t>& expected, int countRecord, int pointCount,
                    const std::vector<int>& pointRecords, std::vector<FileDamage>& damage) {
  RecordFraming framing = scanRecordFraming(bytes.data(), bytes.size());
  if (framing.end == FramingEnd::NoEndMark) damage.push_back({Damage::EndMarkMissing, 0, 0, 0});
  if (framing.end == FramingEnd::BytesAfterEndMark)
    damage.push_back({Damage::BytesAfterEnd, 0, 0, static_cast<long>(framing.after)});
  bool negativeNamed = false;
  static_assert(kBoundaryPointsRecord <= static_cast<int>(RecordFraming::kLengthsKept));
  for (std::size_t r = 0; r < framing.records && r < expected.size(); ++r) {
    if (framing.lengths[r] <= expected[r]) continue;
    int record = static_cast<int>(r) + 1;
    bool ofPoints = std::find(pointRecords.begin(), pointRecords.end(), record) != pointRecords.end();
    if (ofPoints && pointCount < 0) {
      if (!negativeNamed) damage.push_back({Damage::NegativeCount, countRecord, 0, pointCount});
      negativeNamed = true;
      continue;
    }
    damage.push_back({Damage::RecordPadded, record, 0, static_cast<long>(framing.lengths[r] - expected[r])});
  }
  if (framing.records > expected.size())
    damage.push_back({Damage::RecordsAfterLast, static_cast<int>(expected.size()) + 1, 0, 0});
}

// Whether any of eight bytes is a control character: below 0x20 or 0x7F.
bool controlInWord(std::uint64_t word) { return (lanes::bytesBelowBlank(word) | lanes::bytesEqual(word, 0x7F)) != 0; }

// A label is one word: checked inline in the loops over the stores.
Damage labelDamage(const Label& label) {
  static_assert(sizeof(Label) == sizeof(std::uint64_t));
  std::uint64_t word;
  std::memcpy(&word, label.data(), sizeof word);
  return controlInWord(word) ? Damage::ControlCharacter : Damage::None;
}

using lanes::ByteLanes;

// Line feeds in bytes, four blocks of sixteen bytes a step: each step adds
// a 1 to the lanes for each block that matched there, and the lanes are
// summed before any can pass 255 (63 steps add at most 252).
long countLineFeeds(ByteView bytes) {
  constexpr std::size_t kBlock = sizeof(ByteLanes);
  constexpr std::size_t kStep = 4 * kBlock;
  const unsigned char* p = bytes.data();
  std::size_t n = bytes.size();
  long count = 0;
  const ByteLanes feeds = ByteLanes{} + static_cast<std::uint8_t>('\n');
  auto matched = [&feeds](const unsigned char* at) {
    return reinterpret_cast<ByteLanes>(lanes::byteLanesAt(at) == feeds);
  };
  while (n >= kStep) {
    ByteLanes lanes = {};
    for (int step = 0; step < 63 && n >= kStep; ++step, p += kStep, n -= kStep) {
      lanes -= (matched(p) + matched(p + kBlock)) + (matched(p + 2 * kBlock) + matched(p + 3 * kBlock));
    }
    for (std::size_t i = 0; i < kBlock; ++i) count += lanes[i];
  }
  for (; n > 0; --n, ++p) count += *p == '\n';
  return count;
}

// A last line with no line end, and no closing byte anywhere: the file may
// have been cut inside that line. (The lines are counted only then: no
// reading needs their number otherwise.)
void warnOfCutEnd(LoadedFile& f, ByteView bytes) {
  if (bytes.empty() || bytes.back() == '\n' || bytes.back() == kDataEnd) return;
  if (std::memchr(bytes.data(), kDataEnd, bytes.size()) == nullptr) {
    f.warnings.push_back({Damage::EndsInsideLine, countTextLines(bytes), 0, 0});
  }
}

// A .PTB point turned back must be an angle its .PTA can hold: near 180
// degrees the inverse projection turns past it. Its minutes and seconds are
// below 60 (they are cut, never rounded up), so the points are looked at one
// by one only when one lies beyond the range. (A latitude past 90, which the
// series' range leaves no room for, would be named as any other.)
void checkTurnedPoints(const PointText& text, int count, std::vector<FileDamage>& damage) {
  if (allWithin(text.longitude, count, -kLongitudeRange, kLongitudeRange) &&
      allWithin(text.latitude, count, -kLatitudeRange, kLatitudeRange))
    return;
  for (int i = 0; i < count; ++i) {
    Damage d = checkPosition(text.longitude[i], text.latitude[i]);
    if (d == Damage::None || damagedPoint(damage, kPointsRecord, i)) continue;
    if (d == Damage::LongitudeRange) d = Damage::TurnsPast180;
    damage.push_back({d, kPointsRecord, 0, i});
  }
}

void loadPointText(LoadedFile& f, ByteView bytes) {
  f.pointText = fresh<PointText>();
  f.pointFile = fresh<PointFile>();
  PointText& text = *f.pointText;
  FileDamage framing = readPointText(bytes, text);
  f.pointsLoaded = text.count;
  if (framing && (framing.damage == Damage::HeaderUnreadable || framing.where == 0)) {
    f.damage.push_back(framing);
    f.pointsLoaded = 0;
    return;
  }
  f.cornersKnown = true;
  const PointHeader& header = text.header;
  f.pointFile->title = blankText<80>();
  setTitleUnits(f.pointFile->title, header.units);
  f.pointFile->sheet.scale = header.scale;
  std::vector<FileDamage>& damage = f.damage;
  if (checkText(header.units.data(), header.units.size()) != Damage::None)
    damage.push_back({Damage::ControlCharacter, kHeaderLine, 0, 0});
  Damage corners = checkCorners(header.corners);
  if (corners != Damage::None) damage.push_back({corners, kHeaderLine, 0, 0});
  // The reader found the other points clean.
  for (int k = 0; k < text.unsure; ++k) {
    int i = text.unsureAt[k];
    Damage d = checkPosition(text.longitude[i], text.latitude[i]);
    if (d == Damage::None && labelDamage(text.label[i]) != Damage::None) d = Damage::ControlCharacter;
    if (d != Damage::None) damage.push_back({d, kFirstDataLine + i, 0, i});
  }
  if (corners == Damage::None) {
    // Points already found bad are not named twice.
    std::vector<FileDamage> projection;
    projectSheet(text, *f.pointFile, projection);
    f.sheetKnown = projection.empty() || projection.front().where != kHeaderLine;
    for (const FileDamage& d : projection) {
      if (!damagedAt(damage, d.where)) damage.push_back(d);
    }
  }
  checkZ(text.z, text.count, true, damage);
  if (corners == Damage::None) warnOfPointsOutside(text, text.count, true, damage, f.warnings);
  if (framing) damage.push_back(framing);
  sortDamage(damage);
  sortDamage(f.warnings);
}

void loadPointFile(LoadedFile& f, ByteView bytes) {
  f.pointFile = fresh<PointFile>();
  f.pointText = fresh<PointText>();
  PointFile& file = *f.pointFile;
  FileDamage framing = readPointFile(bytes, file);
  std::vector<FileDamage>& damage = f.damage;
  // What loaded whole before the framing damage, if any.
  bool titleWhole = !framing || framing.where > kPointTitleRecord;
  f.sheetKnown = !framing || framing.where > kSheetRecord || framing.damage == Damage::TooManyPoints;
  bool pointsWhole = !framing || framing.where > kPointsRecord;
  if (!framing || framing.where > kPointVersionRecord) checkVersion(file.version, kPointVersionRecord, damage);
  if (titleWhole) {
    checkTitleWords(file.title, static_cast<int>(kUnitsWordOffset / 4), kPointTitleRecord, damage);
    Units units = unitsOfTitle(file.title);
    if (checkText(units.data(), units.size()) != Damage::None)
      damage.push_back({Damage::ControlCharacter, kPointTitleRecord, 0, 0});
  }
  if (f.sheetKnown) {
    f.pointsLoaded = pointsWhole ? std::clamp<int>(file.sheet.pointCount, 0, kMaxPoints) : 0;
    if (framing.where == kLabelsRecord) {
      for (int i = 0; i < f.pointsLoaded; ++i) file.points.label[i] = blankText<8>();
    }
    unprojectSheet(file, f.pointsLoaded, *f.pointText, damage);
    f.cornersKnown = !damagedAt(damage, kSheetRecord);
    if (f.cornersKnown) {
      // The two corners the rebuilt set does not come from must turn back as well.
      const SheetValues& s = file.sheet;
      bool others =
          mapToPacked(s.xc[1], s.yc[1], s.centralMeridian) && mapToPacked(s.xc[3], s.yc[3], s.centralMeridian);
      Damage corners = others ? checkCorners(f.pointText->header.corners) : Damage::OutsideRange;
      // The corners as their .PTA holds them must project again.
      SheetValues again;
      if (corners == Damage::None && computeSheet(f.pointText->header.corners, again))
        corners = Damage::CornersNotForward;
      if (corners != Damage::None) damage.push_back({corners, kSheetRecord, 0, 0});
    }
    checkTurnedPoints(*f.pointText, f.pointText->count, damage);
    if (pointsWhole) checkZ(file.points.z, f.pointsLoaded, false, damage);
  }
  if (!framing) {
    for (int i = 0; i < f.pointsLoaded; ++i) {
      const Label& label = file.points.label[i];
      if (labelDamage(label) != Damage::None) damage.push_back({Damage::ControlCharacter, kLabelsRecord, 0, i});
    }
    auto n = static_cast<std::size_t>(std::max<int>(file.sheet.pointCount, 0));
    checkWholeFile(bytes, {kVersionText.size(), sizeof(TitleBlock), kSheetRecordLength, 12 * n, sizeof(Label) * n},
                   kSheetRecord, file.sheet.pointCount, {kPointsRecord, kLabelsRecord}, damage);
    warnOfSheetValues(file, f.pointsLoaded, f.warnings);
    if (!damagedAt(damage, kSheetRecord))
      warnOfPointsOutside(*f.pointText, f.pointText->count, false, damage, f.warnings);
  }
  if (framing) damage.push_back(framing);
  sortDamage(damage);
  sortDamage(f.warnings);
}

void checkBoundaryPoints(const BoundaryStore& store, int record, std::vector<FileDamage>& damage) {
  int points = std::clamp<int>(store.pointCount, 0, kMaxBoundaryPoints);
  if (allPositionsClean(store.longitude, store.latitude, points)) return;
  for (int i = 0; i < points; ++i) {
    Damage d = checkPosition(store.longitude[i], store.latitude[i]);
    if (d != Damage::None) damage.push_back({d, record, 0, i});
  }
}

void loadBoundaryText(LoadedFile& f, ByteView bytes) {
  f.boundary = fresh<BoundaryFile>();
  BoundaryFile& file = *f.boundary;
  std::copy(kVersionText.begin(), kVersionText.end(), file.version.begin());
  file.title = blankText<80>();
  f.lineLabels.assign(kMaxLines, blankText<8>());
  std::vector<int> unsure, mixedSigns;
  FileDamage framing = readBoundaryText(bytes, file.store, f.lineLabels.data(), &unsure, &mixedSigns);
  const BoundaryStore& store = file.store;
  f.lineLabels.resize(static_cast<std::size_t>(std::clamp<int>(store.lineCount, 0, kMaxLines)));
  if (framing && (framing.damage == Damage::HeaderUnreadable || framing.where == 0)) {
    f.damage.push_back(framing);
    return;
  }
  f.linesKnown = true;
  f.pointsLoaded = store.pointCount;
  // The points of the lines closed before any framing damage whose angles
  // have parts of both signs, then those the reading did not find clean:
  // point i stands on line i + 2.
  for (int i : mixedSigns) {
    if (i >= store.pointCount) break;
    f.damage.push_back({Damage::MixedSigns, kFirstDataLine + i, 0, i});
  }
  for (int i : unsure) {
    if (i >= store.pointCount) break;
    Damage d = checkPosition(store.longitude[i], store.latitude[i]);
    int line = kFirstDataLine + i;
    if (d != Damage::None && !damagedAt(f.damage, line)) f.damage.push_back({d, line, 0, i});
  }
  int first = 0;
  for (std::size_t k = 0; k < f.lineLabels.size(); ++k) {
    int line = kFirstDataLine + first;
    const Label& label = f.lineLabels[k];
    if (store.length[k] > 0 && labelDamage(label) != Damage::None && !damagedAt(f.damage, line))
      f.damage.push_back({Damage::ControlCharacter, line, 0, 0});
    first += store.length[k];
  }
  if (framing) f.damage.push_back(framing);
  sortDamage(f.damage);
}

void loadBoundaryFile(LoadedFile& f, ByteView bytes) {
  f.boundary = fresh<BoundaryFile>();
  FileDamage framing = readBoundaryFile(bytes, *f.boundary);
  if (framing) {
    f.damage.push_back(framing);
    return;
  }
  f.linesKnown = true;
  const BoundaryStore& store = f.boundary->store;
  f.pointsLoaded = std::max<int>(store.pointCount, 0);
  checkVersion(f.boundary->version, kBoundaryVersionRecord, f.damage);
  checkTitleWords(f.boundary->title, 20, kBoundaryTitleRecord, f.damage);
  checkBoundaryPoints(store, kBoundaryPointsRecord, f.damage);
  std::size_t lines = static_cast<std::size_t>(std::max<int>(store.lineCount, 0));
  auto points = static_cast<std::size_t>(f.pointsLoaded);
  checkWholeFile(bytes, {kVersionText.size(), sizeof(TitleBlock), 6, 2 * lines, 2 * lines, 8 * points}, kCountsRecord,
                 store.pointCount, {kBoundaryPointsRecord}, f.damage);
  sortDamage(f.damage);
}

}  // namespace

int countTextLines(ByteView bytes) {
  auto lines = static_cast<int>(countLineFeeds(bytes));
  if (!bytes.empty() && bytes.back() != '\n' && bytes.back() != kDataEnd) ++lines;
  return lines;
}

bool isValueDamage(Damage damage) {
  switch (damage) {
    case Damage::OutsideRange:
    case Damage::AngleParts:
    case Damage::LatitudeRange:
    case Damage::LongitudeRange:
    case Damage::NotASheet:
    case Damage::ControlCharacter:
    case Damage::ZNotFinite:
    case Damage::MixedSigns:
    case Damage::TitleControl:
    case Damage::NotVersion2:
    case Damage::CornersNotForward:
    case Damage::TurnsPast180:
      return true;
    default:
      return false;
  }
}

Damage checkAngle(const DmsAngle& angle, AngleAxis axis) {
  if (partsDifferInSign(angle)) return Damage::MixedSigns;
  if (magnitude(angle.minutes) >= 60 || magnitude(angle.seconds) >= 60) return Damage::AngleParts;
  return checkRange(wholeSeconds(angle), 1, axis);
}

Damage checkPackedAngle(PackedAngle angle, AngleAxis axis) { return packedAngleDamage(angle, axis); }

Damage checkCorners(const CornerSet& corners) {
  const auto& rows = corners.rows;
  for (int row : {SouthernLatitude, NorthernLatitude}) {
    if (Damage d = checkAngle(rows[row], AngleAxis::Latitude); d != Damage::None) return d;
  }
  for (int row : {WesternLongitude, EasternLongitude}) {
    if (Damage d = checkAngle(rows[row], AngleAxis::Longitude); d != Damage::None) return d;
  }
  // Longitudes count positive to the west.
  bool bounds = wholeSeconds(rows[SouthernLatitude]) < wholeSeconds(rows[NorthernLatitude]) &&
                wholeSeconds(rows[WesternLongitude]) > wholeSeconds(rows[EasternLongitude]);
  return bounds ? Damage::None : Damage::NotASheet;
}

Damage checkText(const char* text, std::size_t size) {
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text + i, 8);
    if (controlInWord(word)) return Damage::ControlCharacter;
  }
  for (; i < size; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return Damage::ControlCharacter;
  }
  return Damage::None;
}

LoadedFile loadDataFile(FileKind kind, ByteView bytes) {
  LoadedFile f;
  f.kind = kind;
  f.size = static_cast<long>(bytes.size());
  if (isTextKind(kind)) warnOfCutEnd(f, bytes);
  switch (kind) {
    case FileKind::PointText:
      loadPointText(f, bytes);
      break;
    case FileKind::BoundaryText:
      loadBoundaryText(f, bytes);
      break;
    case FileKind::PointFile:
      loadPointFile(f, bytes);
      break;
    case FileKind::BoundaryFile:
      loadBoundaryFile(f, bytes);
      break;
  }
  return f;
}

std::vector<std::string> damageMessages(const LoadedFile& file) {
  std::vector<std::string> messages;
  for (const FileDamage& d : file.damage) messages.push_back(describeDamage(file.kind, d));
  return messages;
}

std::string placedMessage(FileKind kind, const FileDamage& damage) {
  std::string message = describeDamage(kind, damage);
  bool placed = message.rfind("line ", 0) == 0 || message.rfind("record ", 0) == 0;
  if (placed || damage.where <= 0) return message;
  return (isTextKind(kind) ? "line " : "record ") + std::to_string(damage.where) + ": " + message;
}
