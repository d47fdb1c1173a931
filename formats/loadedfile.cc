#include "formats/loadedfile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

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
  if (axis == AngleAxis::Latitude) return m <= 90u * 10000000u ? Damage::None : Damage::LatitudeRange;
  return m <= 180u * 10000000u ? Damage::None : Damage::LongitudeRange;
}

// The first value damage of one point (its line or its index), or None.
Damage checkPosition(PackedAngle longitude, PackedAngle latitude) {
  if (Damage d = packedAngleDamage(longitude, AngleAxis::Longitude); d != Damage::None) return d;
  return packedAngleDamage(latitude, AngleAxis::Latitude);
}

// Damage is kept in the order of the file; a stable sort keeps the order of
// what was found at one place.
void sortDamage(std::vector<FileDamage>& damage) {
  std::stable_sort(damage.begin(), damage.end(), [](const FileDamage& a, const FileDamage& b) {
    if (a.where != b.where) return a.where < b.where;
    return false;
  });
}

bool damagedAt(const std::vector<FileDamage>& damage, int where) {
  return std::any_of(damage.begin(), damage.end(), [where](const FileDamage& d) { return d.where == where; });
}

constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
constexpr std::uint64_t kLowSeven = 0x7F7F7F7F7F7F7F7FULL;

// The high bit of each byte of word that is zero, and no other bit.
std::uint64_t zeroBytes(std::uint64_t word) { return ~(((word & kLowSeven) + kLowSeven) | word | kLowSeven); }

// Whether any of eight bytes is a control character: below 0x20 (the
// subtraction borrows into its high bit while its own is clear) or equal to
// 0x7F (zero after the xor). A borrow can mark a byte above a control
// character too, never one alone, so the answer for the word is exact.
bool controlInWord(std::uint64_t word) {
  std::uint64_t below = (word - kEveryByte * 0x20) & ~word & (kEveryByte * 0x80);
  return (below | zeroBytes(word ^ (kEveryByte * 0x7F))) != 0;
}

// A label is one word: checked inline in the loops over the stores.
Damage labelDamage(const Label& label) {
  static_assert(sizeof(Label) == sizeof(std::uint64_t));
  std::uint64_t word;
  std::memcpy(&word, label.data(), sizeof word);
  return controlInWord(word) ? Damage::ControlCharacter : Damage::None;
}

// Sixteen bytes side by side (a vector of the compiler's, SSE2 on x86-64);
// a comparison gives -1 in each lane that matched.
typedef std::uint8_t ByteLanes __attribute__((vector_size(16)));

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
    ByteLanes block;
    std::memcpy(&block, at, sizeof block);
    return reinterpret_cast<ByteLanes>(block == feeds);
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
  if (framing) damage.push_back(framing);
  sortDamage(damage);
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
  if (titleWhole) {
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
      if (corners != Damage::None) damage.push_back({corners, kSheetRecord, 0, 0});
    }
  }
  if (!framing) {
    for (int i = 0; i < f.pointsLoaded; ++i) {
      const Label& label = file.points.label[i];
      if (labelDamage(label) != Damage::None) damage.push_back({Damage::ControlCharacter, kLabelsRecord, 0, i});
    }
  }
  if (framing) damage.push_back(framing);
  sortDamage(damage);
}

void checkBoundaryPoints(const BoundaryStore& store, int record, std::vector<FileDamage>& damage) {
  int points = std::clamp<int>(store.pointCount, 0, kMaxBoundaryPoints);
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
  std::vector<int> unsure;
  FileDamage framing = readBoundaryText(bytes, file.store, f.lineLabels.data(), &unsure);
  const BoundaryStore& store = file.store;
  f.lineLabels.resize(static_cast<std::size_t>(std::clamp<int>(store.lineCount, 0, kMaxLines)));
  if (framing && (framing.damage == Damage::HeaderUnreadable || framing.where == 0)) {
    f.damage.push_back(framing);
    return;
  }
  f.linesKnown = true;
  f.pointsLoaded = store.pointCount;
  // The points of the lines closed before any framing damage that the
  // reading did not find clean: point i stands on line i + 2.
  for (int i : unsure) {
    if (i >= store.pointCount) break;
    Damage d = checkPosition(store.longitude[i], store.latitude[i]);
    if (d != Damage::None) f.damage.push_back({d, kFirstDataLine + i, 0, i});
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
  f.pointsLoaded = std::max<int>(f.boundary->store.pointCount, 0);
  checkBoundaryPoints(f.boundary->store, kBoundaryPointsRecord, f.damage);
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
      return true;
    default:
      return false;
  }
}

Damage checkAngle(const DmsAngle& angle, AngleAxis axis) {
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
