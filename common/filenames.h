// File names: built from the operator's answer and read by the file layer's
// rules. Pure rules: they depend on nothing but the error numbers.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/errors.h"

// The 12-character answer to a file-name question, blank-padded.
using TypedName = std::array<char, 12>;
// The 14-character name that buildFileName makes, blank-padded.
using FileName = std::array<char, 14>;
// A default extension such as ".PTB".
using Extension = std::array<char, 4>;

// The answer that ends a phase of file-name questions instead of naming a
// file: all blanks, or NONE in the first four columns followed by blanks
// (case and position count: "none" and " NONE" are file names).
bool endsPhase(const TypedName& typed);

// Drops every blank of the typed name, keeps at most 10 characters and
// appends the extension. No case is changed and no typed extension is
// recognised.
FileName buildFileName(const TypedName& typed, const Extension& extension);

enum class Device : std::uint8_t { None, Console, Printer, SerialLine };

// What the file layer makes of a name: a device, or the name that reaches
// the host (name part and extension part, without drive letter or anything
// after the extension).
struct HostName {
  Device device = Device::None;
  char text[16] = {};
};

// Reads a built name by the file layer's rules. Returns 0, or error 1007
// (forbidden character or too long), 1005 (name part not 1 to 8 characters)
// or 1002 (extension over 3 characters).
ErrorNumber readFileName(std::string_view name, HostName& host);

// The name without its trailing blanks, as failure reports show it.
std::string_view trimmedName(std::string_view name);
