// The data-file opening of the two programs: a version-2 file opened on a
// unit by its built name, for writing or, once it is known to exist, for
// reading.
#pragma once

#include <cstdint>

#include "common/filenames.h"
#include "common/runtime.h"
#include "formats/datafiles.h"

// Modes of openDataFile.
inline constexpr std::int16_t kModeNewFile = 2;
inline constexpr std::int16_t kModeExistingFile = 1;
// open status: 0 the file is open; 99 it does not exist (message written).
inline constexpr std::int16_t kOpenDone = 0;
inline constexpr std::int16_t kOpenMissing = 99;

// Opens a version-2 file on a unit. Mode 2 creates (or replaces) it for
// writing; any other mode tests that it exists and opens it for reading,
// writing "(1X,A14,' DOES NOT EXIST. PLEASE TRY AGAIN')" when it does not.
std::int16_t openDataFile(Runtime& rt, std::int16_t unit, const FileName& name, std::int16_t mode,
                          Where where = Where());

// Whether a version-2 input of that name exists: a unit is connected to it or
// it can be opened for reading.
bool dataFileExists(Runtime& rt, const FileName& name);

// The default extension of a kind of data file, as buildFileName takes it.
Extension extensionFor(FileKind kind);
