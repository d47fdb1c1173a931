// The facts of a loaded file as JSON: its kind, sheet values, counts and
// line lengths, under the field names the manual page documents.
#pragma once

#include <nlohmann/json.hpp>

#include "asc/loadedfile.h"

nlohmann::ordered_json fileFacts(const LoadedFile& file);
