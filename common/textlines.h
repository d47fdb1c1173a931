// The line framing of text: how bytes become lines and lines become bytes.
// Text files and the console both read through here.
//
// A line ends at CR LF, at a lone CR or at a lone LF. In a text file the byte
// 0x1A ends the data (what follows it is never read); a written text file
// ends with it. On the console 0x1A is an ordinary character.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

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

namespace textlines {

// Moves the ordinary characters that are already buffered (up to the next
// CR, LF or 0x1A) into the line in one go; true when it took any.
inline bool takeBufferedRun(HostReader& in, char* into, int capacity, int* length, bool* cut) {
  const unsigned char* start = in.data + in.position;
  const unsigned char* end = in.data + in.length;
  // A CR ends nearly every run; a bare LF or 0x1A before it is rare.
  const void* cr = std::memchr(start, '\r', static_cast<std::size_t>(end - start));
  const unsigned char* stop = cr != nullptr ? static_cast<const unsigned char*>(cr) : end;
  for (int other : {0x0A, static_cast<int>(kDataEnd)}) {
    const void* at = std::memchr(start, other, static_cast<std::size_t>(stop - start));
    if (at != nullptr) stop = static_cast<const unsigned char*>(at);
  }
  int n = static_cast<int>(stop - start);
  int room = capacity - *length;
  if (n > room) *cut = true;
  int kept = n < room ? n : room;
  std::memcpy(into + *length, start, static_cast<std::size_t>(kept));
  *length += kept;
  in.position += n;
  return n > 0;
}

// The usual line: wholly buffered, ended by CR LF, no other line end (nor,
// in a text file, 0x1A) in it, and no longer than capacity: taken with its
// line end in one go. False leaves the line to the byte-by-byte path.
inline bool takeWholeLine(HostReader& in, bool dataEndMark, char* into, int capacity, int* length) {
  const unsigned char* start = in.data + in.position;
  auto left = static_cast<std::size_t>(in.length - in.position);
  const auto* cr = static_cast<const unsigned char*>(std::memchr(start, '\r', left));
  if (cr == nullptr) return false;
  auto n = static_cast<std::size_t>(cr - start);
  if (n + 1 >= left || cr[1] != '\n' || n > static_cast<std::size_t>(capacity)) return false;
  if (std::memchr(start, '\n', n) != nullptr) return false;
  if (dataEndMark && std::memchr(start, kDataEnd, n) != nullptr) return false;
  std::memcpy(into, start, n);
  *length = static_cast<int>(n);
  in.position += static_cast<int>(n) + 2;
  return true;
}

}  // namespace textlines

// Reads the next line into `into`: at most `capacity` characters are kept
// (*length), the rest of a longer line is dropped (*cut). dataEndMark: 0x1A
// ends the data (text files) or is a character (console). End means no line
// at all was there; ReadError that the host could not read. Inline, as it
// runs once for every line read.
inline LineRead readLine(HostReader& in, LineState& state, bool dataEndMark, char* into, int capacity, int* length,
                         bool* cut) {
  *length = 0;
  *cut = false;
  if (state.dataEnded) return LineRead::End;
  if (state.skipLineFeed && in.position < in.length && in.data[in.position] == '\n') {
    ++in.position;  // the line feed of the last line's CR LF
    state.skipLineFeed = false;
  }
  if (!state.skipLineFeed && textlines::takeWholeLine(in, dataEndMark, into, capacity, length)) return LineRead::Line;
  bool any = false;
  for (;;) {
    if (!state.skipLineFeed && textlines::takeBufferedRun(in, into, capacity, length, cut)) any = true;
    int byte = hostReadByte(in);
    if (byte == kHostError) return LineRead::ReadError;
    if (byte == kHostEnd) break;
    if (state.skipLineFeed) {
      state.skipLineFeed = false;
      if (byte == '\n') continue;
    }
    if (byte == kDataEnd && dataEndMark) {
      state.dataEnded = true;
      break;
    }
    any = true;
    if (byte == '\r') {
      state.skipLineFeed = true;
      break;
    }
    // A line feed without a carriage return ends the line as well, so files
    // saved with bare line feeds still read line by line.
    if (byte == '\n') break;
    if (*length < capacity) {
      into[(*length)++] = static_cast<char>(byte);
    } else {
      *cut = true;
    }
  }
  return any ? LineRead::Line : LineRead::End;
}

// Where each line of a text file's bytes lies, framed as readLine frames
// them: a line's bytes with its line end (CR LF, a lone CR or a lone LF; none
// for a last line cut short or one that 0x1A ends), and where the data ends
// (the 0x1A, or the end of the bytes). An editor that rewrites some lines of
// a file keeps the others byte for byte with this.
struct TextLineSpan {
  std::size_t start = 0;
  std::size_t length = 0;  // the line end included
  bool ended = false;      // it has a line end
  std::size_t text = 0;    // the characters before the line end
};

// The line that starts at p, the one framing of both: false where the data
// ends there (p at the end of the bytes or at 0x1A).
inline bool textLineAt(const unsigned char* data, std::size_t size, std::size_t p, TextLineSpan* line) {
  if (p >= size || data[p] == kDataEnd) return false;
  std::size_t q = p;
  while (q < size && data[q] != '\r' && data[q] != '\n' && data[q] != kDataEnd) ++q;
  *line = TextLineSpan{p, q - p, false, q - p};
  if (q < size && data[q] != kDataEnd) {
    line->ended = true;
    q += data[q] == '\r' && q + 1 < size && data[q + 1] == '\n' ? 2 : 1;
    line->length = q - p;
  }
  return true;
}

inline std::vector<TextLineSpan> textLineSpans(const unsigned char* data, std::size_t size, std::size_t* dataEnd) {
  std::vector<TextLineSpan> lines;
  std::size_t p = 0;
  TextLineSpan line;
  while (textLineAt(data, size, p, &line)) {
    lines.push_back(line);
    p += line.length;
  }
  *dataEnd = p;
  return lines;
}
