// A data file loaded whole: its kind, its stores, and every damage found in
// it. Every tool that opens a file (asc, the pictures, the GDAL driver) loads
// it here, so that they all give the same verdict in the same words: a file
// with no damage converts, opens and draws everywhere; a damaged file is
// refused everywhere with describeDamage's message for its first damage.
//
// Damage is of three sorts. Framing damage (a record or line that does not
// read, a count past the stores) stops the reader; value damage (an angle
// with 60 minutes or parts of both signs, a latitude past 90 degrees, corners
// that bound no sheet or fall outside the projection either way, a point the
// projection cannot take or turns back past 180 degrees, a Z that is not
// finite, a control character in a label, the units or the title, a version
// other than 2) is looked for in everything that loaded, every bad value and
// not only the first; and a version-2 file that read whole must hold nothing
// more (its end mark last, no further or longer record, no points under a
// negative count).
//
// Warnings leave the verdict alone: what no writer gives a file though it
// reads (a text file cut inside its last line, a point outside the corners,
// a .PTB's extent or Z range other than its corners and points give, X or Y
// off whole metres). Every tool that shows the verdict shows them too.
#pragma once

#include <memory>
#include <vector>

#include "formats/boundaryfile.h"
#include "formats/datafiles.h"
#include "formats/pointfile.h"
#include "formats/pointtext.h"

struct LoadedFile {
  FileKind kind = FileKind::PointText;
  long size = 0;  // bytes
  // Every damage, in the order of the file (the file as a whole first); none:
  // the file is clean.
  std::vector<FileDamage> damage;
  // What may be wrong though it leaves the verdict alone, in the order of
  // the file.
  std::vector<FileDamage> warnings;

  // An observed point file in both forms: a .PTA as read (pointText) and
  // projected onto its sheet as its .PTB would hold it (pointFile); a .PTB as
  // read and turned back into angles as its .PTA would hold it. A point that
  // could not be turned is not a number in pointFile, 0 in pointText.
  std::unique_ptr<PointText> pointText;
  std::unique_ptr<PointFile> pointFile;
  bool sheetKnown = false;    // the sheet values (and for a .PTA its grid corners) are there
  bool cornersKnown = false;  // the corner set is there (a .PTB's, rebuilt)
  int pointsLoaded = 0;       // points in the stores, before any framing damage

  // A boundary file: its store (a .LNA's title stays blank) and, for a .LNA,
  // the label each line was grouped by. After framing damage, the lines
  // before it.
  std::unique_ptr<BoundaryFile> boundary;
  std::vector<Label> lineLabels;
  bool linesKnown = false;  // the store's counts and lines can be used

  bool damaged() const { return !damage.empty(); }
  // The damage a refusal names: the first.
  const FileDamage& firstDamage() const { return damage.front(); }
};

// Reads a file of the given kind from its bytes and checks every value.
LoadedFile loadDataFile(FileKind kind, ByteView bytes);

// The lines of a text file: its line feeds, and a last line without one
// unless the closing byte ends the file.
int countTextLines(ByteView bytes);

// The messages of a file's damage and warnings, in order.
std::vector<std::string> damageMessages(const LoadedFile& file);

// describeDamage's message with its line or record in front where the
// message does not name it ("line 3: the file ends inside this line; ...").
std::string placedMessage(FileKind kind, const FileDamage& damage);

// Whether damage is of a value (the reader went on past it), not framing.
bool isValueDamage(Damage damage);

// Value checks, each a damage kind or None.
// An angle's components: minutes and seconds below 60, degrees within
// 90 (latitude) or 180 (longitude).
Damage checkAngle(const DmsAngle& angle, AngleAxis axis);
Damage checkPackedAngle(PackedAngle angle, AngleAxis axis);
// Four corners that bound a sheet: valid angles, south below north, west of east.
Damage checkCorners(const CornerSet& corners);
// Text for a person's eyes only: no control character.
Damage checkText(const char* text, std::size_t size);
