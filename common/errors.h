// Error numbers and error classes of the runtime.
//
// Every failure of a transfer, an opening or a record-file operation has a
// four-digit number and a class; the failure report shows both, and the class
// gives the report its text ("Data format error in file USER").
#pragma once

#include <cstdint>

using ErrorNumber = std::int16_t;

// Where a statement stands in the source, for the failure report.
struct Where {
  const char* file;
  int line;
  constexpr Where(const char* f = __builtin_FILE(), int l = __builtin_LINE()) : file(f), line(l) {}
};

enum ErrorClass : std::int16_t {
  ClassNone = 0,
  ClassHardData = 1,
  ClassDeviceName = 2,
  ClassOperation = 3,
  ClassFileSystem = 4,
  ClassDeviceOffline = 5,
  ClassLostFile = 6,
  ClassFileName = 7,
  ClassDeviceFull = 8,
  ClassUnknownDevice = 9,
  ClassFileNotFound = 10,
  ClassProtectedFile = 11,
  ClassFileInUse = 12,
  ClassFileNotOpen = 13,
  ClassDataFormat = 14,
  ClassLineTooLong = 15,
  ClassBlocking = 16,
  ClassListDirected = 17,
};

// Text of a class as the failure report shows it ("Data format").
const char* errorClassText(ErrorClass cls);

// The class that belongs to an error number.
ErrorClass classOfError(ErrorNumber number);

// The numbers the system can meet. The comment names what causes each.
inline constexpr ErrorNumber kErrExtensionTooLong = 1002;   // extension over 3 characters
inline constexpr ErrorNumber kErrCannotCreate = 1003;       // new file cannot be created
inline constexpr ErrorNumber kErrFileNotFound = 1004;       // existing file absent
inline constexpr ErrorNumber kErrNamePartLength = 1005;     // name part not 1 to 8 characters
inline constexpr ErrorNumber kErrBadNameCharacter = 1007;   // forbidden character, or name too long
inline constexpr ErrorNumber kErrAccessDenied = 1008;       // file exists, reading not permitted
inline constexpr ErrorNumber kErrNotAFile = 1009;           // name is a directory or a device node
inline constexpr ErrorNumber kErrWriteFailed = 1010;        // writing or finishing an output failed
inline constexpr ErrorNumber kErrReadFailed = 1011;         // the host could not read the file
inline constexpr ErrorNumber kErrDeviceOffline = 1014;      // printer or serial line: none here
inline constexpr ErrorNumber kErrRecordOnConsole = 1015;    // record file on a console device
inline constexpr ErrorNumber kErrUnitNotOpen = 1016;        // transfer on a unit not connected
inline constexpr ErrorNumber kErrWrongDirection = 1017;     // READ on an output, WRITE on an input
inline constexpr ErrorNumber kErrFormatSyntax = 1220;       // malformed format string
inline constexpr ErrorNumber kErrItemType = 1221;           // item type does not fit the descriptor
inline constexpr ErrorNumber kErrQuoteInRead = 1225;        // quoted text in a READ format
inline constexpr ErrorNumber kErrFormattedOnRecord = 1231;  // text statement on a record file
inline constexpr ErrorNumber kErrRealField = 1236;          // real field not a number or out of range
inline constexpr ErrorNumber kErrRecordTooLong = 1240;      // record beyond the longest one kept
inline constexpr ErrorNumber kErrRecordOnText = 1247;       // record statement on a text file
inline constexpr ErrorNumber kErrFieldTooLong = 1251;       // too many characters, 16-bit overflow
inline constexpr ErrorNumber kErrRecordShort = 1252;        // record holds fewer bytes than read
inline constexpr ErrorNumber kErrAfterEnd = 1255;           // transfer after end of file was met
inline constexpr ErrorNumber kErrBadLengthByte = 1262;      // length byte 0x83-0xFF (or 0x82 inside)
inline constexpr ErrorNumber kErrBadHeader = 1263;          // record file empty or without header
inline constexpr ErrorNumber kErrIntegerField = 1274;       // integer field not an integer
inline constexpr ErrorNumber kErrEndOfFile = 1298;          // end of file with no end branch
