// The sheet values between the two forms of an observed point file: the
// importer projects corners and points onto the sheet's grid, the exporter
// turns them back into angles. Every failure is damage, in the .PTA's lines
// or the .PTB's records.
#pragma once

#include <vector>

#include "formats/pointfile.h"
#include "formats/pointtext.h"
#include "geometry/angles.h"

// The central meridian from the western-most and eastern-most longitude, and
// the four corners projected into XC and YC. Damage (OutsideRange, line 1)
// when a corner cannot be packed or lies outside the projection.
FileDamage computeSheet(const CornerSet& corners, SheetValues& sheet);

// Projects the points of a text file onto the sheet (central meridian set)
// into the store, and sets the point count and the Z range. Stops at the
// first point outside the projection range: damage (OutsideRange at its line,
// count its index), the points before it projected.
FileDamage projectPoints(const PointText& text, SheetValues& sheet, PointStore& points);

// The text form of a loaded version-2 file: scale, units from the title, the
// corner set rebuilt to whole seconds from the south-west and north-east
// corners, and every point turned back into angles. Damage (OutsideRange,
// record 3 for a corner or record 4 with the point's index) when a position
// cannot be turned back; it stops there.
FileDamage unprojectPoints(const PointFile& file, PointText& text);

// The same for a whole file, going on past a failure: every failure is added
// to damage. A point that cannot be turned (its line or its index) is left
// as not a number in a projected store, as 0 in a text store; the point
// count and Z range count every point. When the corners fail, no point is
// turned: the sheet they would stand on is unknown. unprojectSheet turns the
// first `points` points (those that loaded), projectSheet every point read.
void projectSheet(const PointText& text, PointFile& file, std::vector<FileDamage>& damage);
void unprojectSheet(const PointFile& file, int points, PointText& text, std::vector<FileDamage>& damage);
