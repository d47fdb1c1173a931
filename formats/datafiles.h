// Shared pieces of the two version-2 files: the version record and the
// 80-character title block that open both.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/recordfile.h"

inline constexpr std::string_view kVersionText = "VERSION    2";

// 20 words of 4 characters.
using TitleBlock = std::array<char, 80>;
// Word 20 of the observed point title block holds the units of Z.
inline constexpr std::size_t kUnitsWordOffset = 76;

using Label = std::array<char, 8>;
using Units = std::array<char, 4>;
using VersionText = std::array<char, 12>;

template <std::size_t N>
std::array<char, N> blankText() {
  std::array<char, N> text;
  text.fill(' ');
  return text;
}

// Records 1 and 2 of both files.
void writeVersionRecord(Runtime& rt, std::int16_t unit);
void writeTitleRecord(Runtime& rt, std::int16_t unit, const TitleBlock& title);
// A failure report for these names the caller's statement.
StatementResult readVersionRecord(Runtime& rt, std::int16_t unit, VersionText& version,
                                  Handles handles = HandleNothing, Where where = Where());
StatementResult readTitleRecord(Runtime& rt, std::int16_t unit, TitleBlock& title,
                                Handles handles = HandleNothing, Where where = Where());
