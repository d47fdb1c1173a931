// The sheet values between the two forms of an observed point file: the
// importer projects corners and points onto the sheet's grid, the exporter
// turns them back into angles.
#pragma once

#include "formats/pointfile.h"
#include "formats/pointtext.h"
#include "geometry/angles.h"

// The central meridian from the western-most and eastern-most longitude, and
// the four corners projected into XC and YC. False when a corner cannot be
// packed or lies outside the projection.
bool computeSheet(const CornerSet& corners, SheetValues& sheet);

// Projects the points of a text file onto the sheet (central meridian set)
// into the store, and sets the point count and the Z range. Returns the index
// of the first point outside the projection range, or -1.
int projectPoints(const PointText& text, SheetValues& sheet, PointStore& points);

// The text form of a loaded version-2 file: scale, units from the title, the
// corner set rebuilt to whole seconds from the south-west and north-east
// corners, and every point turned back into angles. Damage (OutsideRange,
// record 3 for a corner or record 4 with the point's index) when a position
// cannot be turned back.
FileDamage unprojectPoints(const PointFile& file, PointText& text);
