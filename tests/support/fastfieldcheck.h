// Every straight-line field conversion (common/fastfields.h) against its
// reference (common/fields.h), for one field text or one value: what a fast
// conversion takes, it must give as the reference gives it, value and
// error, text and fit. What it declines is the reference's anyway, so which
// one took a field is never asked. Shared by the seeded test and the fuzzer.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/fastfields.h"
#include "common/fields.h"

namespace fastfieldcheck {

// The widest field checked (the fixed-width readers go to 19).
inline constexpr int kWidest = 24;

struct Check {
  long compared = 0;  // conversions that took their field or value
  std::vector<std::string> faults;
};

// ---- the reference, as the statement reads a field wholly inside its
// record in blanks-are-zeros mode: a comma ends it, blanks and tabs are
// zeros, zeros in front are dropped, a text longer than the limit is 1251.

inline std::string collectedText(std::string_view field, int limit, bool* tooLong) {
  std::string text;
  *tooLong = false;
  for (char c : field) {
    if (c == ',') break;
    if (c == ' ' || c == '\t') c = '0';
    if (c == '0' && text.empty()) continue;
    if (static_cast<int>(text.size()) < limit) {
      text += c;
    } else {
      *tooLong = true;
    }
  }
  return text;
}

struct IntegerRead {
  ErrorNumber error = 0;
  std::int64_t value = 0;
};
inline IntegerRead referenceInteger(std::string_view field) {
  bool tooLong = false;
  std::string text = collectedText(field, kMaxIntegerText, &tooLong);
  IntegerRead r;
  r.error = tooLong ? kErrFieldTooLong : integerFromText(text.data(), static_cast<int>(text.size()), &r.value);
  return r;
}

struct RealRead {
  ErrorNumber error = 0;
  float value = 0;
};
inline RealRead referenceReal(std::string_view field, int decimals) {
  bool tooLong = false;
  std::string text = collectedText(field, kMaxRealText, &tooLong);
  RealRead r;
  r.error = tooLong ? kErrFieldTooLong : realFromText(text.data(), static_cast<int>(text.size()), decimals, &r.value);
  return r;
}

// ---- the fast conversions of each width known when compiled, by width - 1

template <std::size_t... W>
constexpr auto fixedIntegers(std::index_sequence<W...>) {
  return std::array<bool (*)(const char*, std::int32_t*), sizeof...(W)>{&plainIntegerFixed<static_cast<int>(W) + 1>...};
}
template <std::size_t... W>
constexpr auto unsignedIntegers(std::index_sequence<W...>) {
  return std::array<bool (*)(const char*, std::int32_t*), sizeof...(W)>{
      &fields::blanksAndDigits<static_cast<int>(W) + 1>...};
}
template <std::size_t... W>
constexpr auto signedIntegers(std::index_sequence<W...>) {
  return std::array<bool (*)(const char*, std::int32_t*), sizeof...(W)>{
      &signedIntegerFixed<static_cast<int>(W) + 1>...};
}
template <std::size_t... W>
constexpr auto fixedReals(std::index_sequence<W...>) {
  return std::array<bool (*)(const char*, int, float*), sizeof...(W)>{&plainRealFixed<static_cast<int>(W) + 1>...};
}
template <std::size_t... W>
constexpr auto fixedIntegerWriters(std::index_sequence<W...>) {
  return std::array<bool (*)(std::int32_t, char*), sizeof...(W)>{&putIntegerFixed<static_cast<int>(W) + 1>...};
}
inline constexpr auto kFixedIntegers = fixedIntegers(std::make_index_sequence<10>{});
inline constexpr auto kUnsignedIntegers = unsignedIntegers(std::make_index_sequence<10>{});
inline constexpr auto kSignedIntegers = signedIntegers(std::make_index_sequence<10>{});
inline constexpr auto kFixedReals = fixedReals(std::make_index_sequence<19>{});
inline constexpr auto kFixedIntegerWriters = fixedIntegerWriters(std::make_index_sequence<12>{});

inline std::string inQuotes(std::string_view field) {
  std::string text;
  text.reserve(field.size() + 2);
  text += '"';
  text.append(field);
  text += '"';
  return text;
}

// ---- reading ----

// Every integer reader of the field's width (1 to kWidest characters).
inline void checkIntegerReaders(std::string_view field, Check& check) {
  const int width = static_cast<int>(field.size());
  // Room after the field, as in a record: the word-wide conversions may
  // look past its end.
  std::string room = std::string(field) + std::string(16, ' ');
  const char* f = room.data();
  const IntegerRead r = referenceInteger(field);
  auto compare = [&](const char* name, auto convert) {
    std::int32_t value = -1;
    if (!convert(&value)) return;
    ++check.compared;
    if (r.error != 0 || value != r.value) {
      std::ostringstream fault;
      fault << name << " " << inQuotes(field) << ": " << value << ", the reference " << r.value << " error " << r.error;
      check.faults.push_back(fault.str());
    }
  };
  compare("plainIntegerField", [&](std::int32_t* v) { return plainIntegerField(f, width, v); });
  if (width > 10) return;
  const auto w = static_cast<std::size_t>(width - 1);
  compare("plainIntegerFixed", [&](std::int32_t* v) { return kFixedIntegers[w](f, v); });
  compare("blanksAndDigits", [&](std::int32_t* v) { return kUnsignedIntegers[w](f, v); });
  compare("signedIntegerFixed", [&](std::int32_t* v) { return kSignedIntegers[w](f, v); });
  if (width == 10 && field.find_first_not_of(" 0123456789") == std::string_view::npos) {
    // Ten columns of blanks and digits: their value, in or beyond 32 bits.
    ++check.compared;
    std::uint64_t ten = fields::tenDigits(lanes::loadWord(f), lanes::loadWord(f + 2));
    if (r.error == 0 ? ten != static_cast<std::uint64_t>(r.value) : ten <= 2147483647u) {
      check.faults.push_back("tenDigits " + inQuotes(field) + ": " + std::to_string(ten));
    }
  }
}

// Every real reader of the field's width, with d decimals.
inline void checkRealReaders(std::string_view field, int decimals, Check& check) {
  const int width = static_cast<int>(field.size());
  std::string room = std::string(field) + std::string(16, ' ');
  const char* f = room.data();
  const RealRead r = referenceReal(field, decimals);
  auto compare = [&](const char* name, auto convert) {
    float value = -1.0f;
    if (!convert(&value)) return;
    ++check.compared;
    if (r.error != 0 || std::bit_cast<std::uint32_t>(value) != std::bit_cast<std::uint32_t>(r.value)) {
      std::ostringstream fault;
      fault.precision(17);
      fault << name << " " << inQuotes(field) << " d=" << decimals << ": " << value << ", the reference " << r.value
            << " error " << r.error;
      check.faults.push_back(fault.str());
    }
  };
  compare("plainRealField", [&](float* v) { return plainRealField(f, width, decimals, v); });
  if (width <= 19) {
    const auto fixed = kFixedReals[static_cast<std::size_t>(width - 1)];
    compare("plainRealFixed", [&](float* v) { return fixed(f, decimals, v); });
  }
  if (width == 10 && decimals == 0) {
    compare("pointedReal10", [&](float* v) { return fields::pointedReal10(f, v); });
  }
}

// ---- writing ----

// Every integer writer, at widths 1 to 12, into a field of blanks as the
// planned record holds them; asterisks where it says the value does not fit.
inline void checkIntegerWriters(std::int32_t value, Check& check) {
  for (int width = 1; width <= 12; ++width) {
    std::string reference(static_cast<std::size_t>(width), '?');
    const bool fits = formatIntegerField(value, width, reference.data());
    auto compare = [&](const char* name, auto put) {
      std::string out(static_cast<std::size_t>(width), ' ');
      const bool done = put(out.data());
      if (!done) out.assign(static_cast<std::size_t>(width), '*');
      ++check.compared;
      if (done != fits || out != reference) {
        check.faults.push_back(std::string(name) + " " + std::to_string(value) + " I" + std::to_string(width) + ": " +
                               inQuotes(out) + ", the reference " + inQuotes(reference));
      }
    };
    compare("putIntegerDigits", [&](char* out) { return putIntegerDigits(value, width, out); });
    const auto fixed = kFixedIntegerWriters[static_cast<std::size_t>(width - 1)];
    compare("putIntegerFixed", [&](char* out) { return fixed(value, out); });
  }
}

// The real writer in Fw.d (w at most kWidest), into a field of blanks.
inline void checkRealWriter(float value, int width, int decimals, Check& check) {
  std::string reference(static_cast<std::size_t>(width), '?');
  const bool fits = formatRealField(value, width, decimals, reference.data());
  std::string out(static_cast<std::size_t>(width), ' ');
  bool fastFits = true;
  if (!formatPlainReal(value, width, decimals, out.data(), &fastFits)) return;
  ++check.compared;
  if (fastFits != fits || out != reference) {
    std::ostringstream fault;
    fault.precision(9);
    fault << "formatPlainReal " << value << " (bits " << std::bit_cast<std::uint32_t>(value) << ") F" << width << "."
          << decimals << ": " << inQuotes(out) << ", the reference " << inQuotes(reference);
    check.faults.push_back(fault.str());
  }
}

}  // namespace fastfieldcheck
