// The questions both programs ask on the console: a file name, and the name
// of an output that must be given.
#pragma once

#include <string_view>

#include "common/filenames.h"
#include "common/runtime.h"
#include "common/textformat.h"

// Writes the question with its format ("(A\)" or "(X,A\)": the cursor stays
// after it) and reads the answer, a name of up to 12 characters, with
// "(A12)". A failure report names the caller.
void askName(Runtime& rt, const FormatText& format, std::string_view question, TypedName& typed, Where where = Where());

// Asks again until the answer is not all blanks.
void askNonBlankName(Runtime& rt, const FormatText& format, std::string_view question, TypedName& typed,
                     Where where = Where());
