// Read statements one after another on a record source, written down: what
// the statements over a unit and over the same bytes in memory are compared
// by.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/recordfile.h"

// Each statement's outcome, error number and the bytes of every item after
// it, the item lists picked by variant; on past failures, up to one
// statement after the end (which a unit refuses with its own error). The
// source's statements must handle their failures and the end.
inline std::string recordTranscript(const RecordSource& in, unsigned variant, int limit = 10000) {
  std::int16_t small = 0;
  std::int32_t large = 0;
  float real = 0;
  double wide = 0;
  std::array<char, 12> text{};
  std::array<char, 200> longText{};
  std::string out;
  auto note = [&out](const void* item, std::size_t n) { out.append(static_cast<const char*>(item), n); };
  int ended = 0;
  for (int i = 0; i < limit; ++i) {
    RecordRead read(in);
    switch ((variant + static_cast<unsigned>(i)) % 5) {
      case 0:
        read.get(text);
        break;
      case 1:
        read.get(small).get(wide).get(large).get(real);
        break;
      case 2:
        for (int k = 0; k < 100; ++k) read.get(large);
        break;
      case 3:
        read.get(longText);
        break;
      default:
        break;
    }
    const StatementResult r = read.end();
    out += static_cast<char>(r.outcome);
    note(&r.error, sizeof r.error);
    note(&small, sizeof small);
    note(&large, sizeof large);
    note(&real, sizeof real);
    note(&wide, sizeof wide);
    note(text.data(), text.size());
    note(longText.data(), longText.size());
    if ((r.outcome == Outcome::End || r.error == kErrAfterEnd) && ++ended == 2) break;
  }
  return out;
}
