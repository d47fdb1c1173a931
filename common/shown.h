// Text for a person's eyes, as UTF-8. The data files' text (labels, the
// units of Z, the title block) is ISO-8859-1, a character a byte; names from
// the file system are bytes that are usually UTF-8. Every tool that shows
// either (JSON, the index, the report, the pictures, line-by-line output)
// shows it through here, so that nothing writes invalid UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Each byte as the ISO-8859-1 character it is.
std::string latin1ToUtf8(std::string_view text);

// A name as valid UTF-8 on one line: its UTF-8 characters kept, and each
// byte that is not part of one, or is part of a control character (a line
// feed, U+0085), shown as \xHH. A name so shown cannot split a line of
// output or break a JSON, HTML or SVG reader.
std::string shownName(std::string_view name);

// The UTF-8 character at text[at], its code point, with at moved past it;
// -1 and at moved one byte for a byte that begins no valid character (an
// overlong form, a surrogate, beyond U+10FFFF, cut short).
std::int32_t nextUtf8(std::string_view text, std::size_t& at);
