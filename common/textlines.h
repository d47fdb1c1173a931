// The line framing of text: how bytes become lines and lines become bytes.
// Text files and the console both read through here.
//
// A line ends at CR LF, at a lone CR or at a lone LF. In a text file the byte
// 0x1A ends the data (what follows it is never read); a written text file
// ends with it. On the console 0x1A is an ordinary character.
#pragma once

#include <cstdint>

#include "common/host.h"

inline constexpr char kLineEnd[] = "\r\n";  // written after every line
inline constexpr int kLineEndLength = 2;
inline constexpr unsigned char kDataEnd = 0x1A;

// Where a reader stands between two lines.
struct LineState {
  bool skipLineFeed = false;  // the last line ended with CR; a LF right after belongs to it
  bool dataEnded = false;     // 0x1A ended the data
};

enum class LineRead : std::uint8_t { Line, End, ReadError };

// Reads the next line into `into`: at most `capacity` characters are kept
// (*length), the rest of a longer line is dropped (*cut). dataEndMark: 0x1A
// ends the data (text files) or is a character (console). End means no line
// at all was there; ReadError that the host could not read.
LineRead readLine(HostReader& in, LineState& state, bool dataEndMark, char* into, int capacity, int* length,
                  bool* cut);
