// The files that info, check and report look at: the walk over all four
// kinds, each file read as the programs would read it.
#pragma once

#include <string>
#include <vector>

#include "asc/inputfile.h"
#include "asc/walk.h"

// A file argument is taken whatever its name (reading it says what is
// wrong); directories give their data files, with recursive those below.
ArchiveWalk inspectionWalk(const std::vector<std::string>& paths, bool recursive);

// The walked file read; a path the walk could not take (a directory that
// cannot be read or holds no data file) is a file that did not open, with
// the walk's reason.
InputFile readWalked(const BatchFile& file);
