// The four kinds of data file and everything the tools say about each: one
// table, so that a name, an extension or a text is defined once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class FileKind : std::uint8_t { PointText, BoundaryText, PointFile, BoundaryFile };

struct KindFacts {
  FileKind kind;
  std::string_view extension;  // ".PTA": the default extension, upper case
  std::string_view code;       // "PTA": the extension without its dot, for a column of kinds
  std::string_view jsonName;   // "pointText": the stable name in JSON
  std::string_view text;       // "observed point text file (.PTA)"
  FileKind converted;          // what a conversion writes: .PTA -> .PTB and back
  bool isText;                 // lines of text (else records of a version-2 file)
  bool holdsPoints;            // an observed point file (else a boundary file)
};

inline constexpr KindFacts kKindTable[] = {
    {FileKind::PointText, ".PTA", "PTA", "pointText", "observed point text file (.PTA)", FileKind::PointFile, true,
     true},
    {FileKind::BoundaryText, ".LNA", "LNA", "boundaryText", "boundary text file (.LNA)", FileKind::BoundaryFile, true,
     false},
    {FileKind::PointFile, ".PTB", "PTB", "pointFile", "observed point version-2 file (.PTB)", FileKind::PointText,
     false, true},
    {FileKind::BoundaryFile, ".LNB", "LNB", "boundaryFile", "boundary version-2 file (.LNB)", FileKind::BoundaryText,
     false, false},
};

constexpr const KindFacts& kindFacts(FileKind kind) { return kKindTable[static_cast<int>(kind)]; }
constexpr std::string_view extensionOf(FileKind kind) { return kindFacts(kind).extension; }
constexpr bool isTextKind(FileKind kind) { return kindFacts(kind).isText; }
constexpr bool isPointKind(FileKind kind) { return kindFacts(kind).holdsPoints; }
constexpr FileKind convertedKind(FileKind kind) { return kindFacts(kind).converted; }

// The kind a file name's extension names, ignoring case; false for none.
bool kindOfFileName(std::string_view name, FileKind& kind);

// A set of file kinds, one bit a kind.
using KindSet = unsigned;
constexpr KindSet kindBit(FileKind kind) { return 1u << static_cast<unsigned>(kind); }
inline constexpr KindSet kTextKinds = kindBit(FileKind::PointText) | kindBit(FileKind::BoundaryText);
inline constexpr KindSet kVersion2Kinds = kindBit(FileKind::PointFile) | kindBit(FileKind::BoundaryFile);
inline constexpr KindSet kPointKinds = kindBit(FileKind::PointText) | kindBit(FileKind::PointFile);
inline constexpr KindSet kBoundaryKinds = kindBit(FileKind::BoundaryText) | kindBit(FileKind::BoundaryFile);
inline constexpr KindSet kAllKinds = kTextKinds | kVersion2Kinds;

// ".PTA or .LNA", ".PTA, .LNA, .PTB or .LNB": the extensions of the kinds in
// the table's order, `last` before the last of them and `between` before
// the others.
std::string extensionsText(KindSet kinds, std::string_view last = " or ", std::string_view between = ", ");
