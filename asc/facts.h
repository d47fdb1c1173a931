// The facts of a loaded file as JSON: its kind, sheet values, counts and
// line lengths, under the field names the manual page documents; for a
// damaged file its first damage.
#pragma once

#include <nlohmann/json.hpp>

#include "asc/inputfile.h"

nlohmann::ordered_json fileFacts(const InputFile& file);
