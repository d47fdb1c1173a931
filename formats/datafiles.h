// Shared pieces of the two version-2 files: the version record and the
// 80-character title block that open both.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/bytes.h"
#include "common/recordfile.h"
#include "formats/kinds.h"

inline constexpr std::string_view kVersionText = "VERSION    2";

// 20 words of 4 characters.
using TitleBlock = std::array<char, 80>;
// Word 20 of the observed point title block holds the units of Z.
inline constexpr std::size_t kUnitsWordOffset = 76;

using Label = std::array<char, 8>;
using Units = std::array<char, 4>;
using VersionText = std::array<char, 12>;

// The units of Z in a title block, read and written here only.
Units unitsOfTitle(const TitleBlock& title);
void setTitleUnits(TitleBlock& title, const Units& units);

template <std::size_t N>
std::array<char, N> blankText() {
  std::array<char, N> text;
  text.fill(' ');
  return text;
}

// Records 1 and 2 of both files.
void writeVersionRecord(Runtime& rt, std::int16_t unit);
void writeTitleRecord(Runtime& rt, std::int16_t unit, const TitleBlock& title);
// The same two records laid out in memory (common/recordframing.h), for the
// whole-file layouts; returns the first byte after them.
inline constexpr std::size_t kVersionAndTitleLength =
    framedRecordLength(kVersionText.size()) + framedRecordLength(sizeof(TitleBlock));
unsigned char* layOutVersionAndTitle(unsigned char* at, const TitleBlock& title);
// Where the records of a file's bytes (its header byte first) lie when the
// version and the title are laid out so, then a third record of thirdLength
// bytes: false for any other file. The two copied out once the rest is
// known to be laid out too.
struct LaidOutOpening {
  const unsigned char* version = nullptr;
  const unsigned char* title = nullptr;
  const unsigned char* third = nullptr;
  const unsigned char* next = nullptr;  // the first byte after the third
  const unsigned char* end = nullptr;   // of the bytes
};
bool findLaidOutOpening(ByteView bytes, std::size_t thirdLength, LaidOutOpening& at);
void copyVersionAndTitle(const LaidOutOpening& at, VersionText& version, TitleBlock& title);
// A failure report for these names the place the source gives.
StatementResult readVersionRecord(const RecordSource& in, VersionText& version);
StatementResult readTitleRecord(const RecordSource& in, TitleBlock& title);

// ---- Whole files ------------------------------------------------------------
//
// Every data file can also be read from its bytes in memory and written into
// bytes in memory, through the same statements the programs use on their
// units; so a tool that loads a file with one call sees exactly what the
// programs see.

// The records of the two version-2 files and the lines of the text files,
// numbered from 1 as the messages name them.
inline constexpr int kPointVersionRecord = 1;  // .PTB
inline constexpr int kPointTitleRecord = 2;
inline constexpr int kSheetRecord = 3;
inline constexpr int kPointsRecord = 4;
inline constexpr int kLabelsRecord = 5;
inline constexpr int kBoundaryVersionRecord = 1;  // .LNB
inline constexpr int kBoundaryTitleRecord = 2;
inline constexpr int kCountsRecord = 3;
inline constexpr int kLineLengthsRecord = 4;
inline constexpr int kReservedWordsRecord = 5;
inline constexpr int kBoundaryPointsRecord = 6;
inline constexpr int kHeaderLine = 1;     // a .PTA's header, a .LNA's title
inline constexpr int kFirstDataLine = 2;  // then one line per point

// Why a file cannot be used. The first kinds are framing: the reader stops
// there. The value kinds are found in what loaded, every one of them; the
// kinds of the file as a whole once a version-2 file read to its last record.
enum class Damage : std::uint8_t {
  None,
  NotRecordFile,     // empty, or the first byte is not the header byte (1263)
  RecordMissing,     // the file ends before the record (where)
  RecordDamaged,     // the record cannot be read: error 1252, 1262 or 1011
  TooManyPoints,     // more points than the store holds (count)
  TooManyLines,      // more lines than the store holds (count)
  LinesPastPoints,   // the line lengths own more points (count) than the file has
  HeaderUnreadable,  // a text file's first line is missing or does not read (error)
  LineUnreadable,    // a text data line does not read (error; 0: an angle out of range)
  OutsideRange,      // a corner or point the map series cannot take (where, count: point index)
  // Values, at a line, or at a record and (count) a point's index in it.
  AngleParts,         // an angle with minutes or seconds of 60 or more
  LatitudeRange,      // a latitude beyond 90 degrees north or south
  LongitudeRange,     // a longitude beyond 180 degrees east or west
  NotASheet,          // corners that do not bound a sheet
  ControlCharacter,   // a label or the units of Z holding a control character
  ZNotFinite,         // a point's Z is not a number or infinite
  MixedSigns,         // an angle's degrees, minutes and seconds (or thousandths) differ in sign
  TitleControl,       // a title word holding a control character (count: the word, from 0)
  NotVersion2,        // the version record names another version
  CornersNotForward,  // a .PTB's corners turn back to angles the forward projection refuses
  TurnsPast180,       // a .PTB point turns back to a longitude beyond 180 degrees
  // The file as a whole, found once everything read: what the records
  // leave over.
  EndMarkMissing,    // no end mark after the last record
  BytesAfterEnd,     // bytes after the end mark (count)
  RecordsAfterLast,  // records after the file's last one (where: the first of them)
  RecordPadded,      // a record holding more bytes than its items (count: the bytes over)
  NegativeCount,     // a negative point count (count) with points stored
  // Not damage: warnings that leave the verdict as it is.
  EndsInsideLine,  // a text file's last line has no line end and no closing byte
  ExtentDiffers,   // a .PTB's extent is not the one its corners give
  ZRangeDiffers,   // a .PTB's Z range is not the one its points give
  OutsideSheet,    // a point outside the sheet's corners
  OffWholeMetres,  // a .PTB point's X or Y is not a whole number of metres
};

struct FileDamage {
  Damage damage = Damage::None;
  // Record number (version-2 files) or line number (text files), from 1; 0
  // for the file as a whole.
  int where = 0;
  ErrorNumber error = 0;  // the transfer's error number, where a transfer failed
  long count = 0;         // the count at fault, or the index of the point at fault
  explicit operator bool() const { return damage != Damage::None; }
};

// One line for a person: "record 3 (sheet values): 612 points, more than the
// 500 a file holds". The kind names the records. This is the one source of
// these messages: every tool shows a file's damage in these words.
std::string describeDamage(FileKind kind, const FileDamage& damage);

// What a damage of a value or a count is, without its place, in the words
// describeDamage uses: a writer refusing a feature puts "feature 3: " before
// them. Of the sheet: its corners (outside the projection) or the units of Z
// (a control character); else a point or a label. Framing damage has a
// place of its own and no such words.
enum class DamageOf : std::uint8_t { Point, Sheet };
std::string damageText(FileKind kind, Damage damage, DamageOf of = DamageOf::Point);

// The damage a record statement's result means (none when it was done).
FileDamage recordDamage(StatementResult result, int record);
