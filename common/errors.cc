/*
 * Maps an error number to its class by a switch, and a class to its report wording by a table.
 * Both fall back on the operation class or its text, so a number not listed still gets a worded
 * report.
 */
#include "common/errors.h"

const char* errorClassText(ErrorClass cls) {
  // Indexed by class value, so the order must follow ErrorClass: kErrRealField gives
  // ClassDataFormat, 14, and texts[14] is "Data format".
  static const char* const texts[] = {
      "",
      "Hard data",
      "Device name",
      "Operation",
      "File system",
      "Device offline",
      "Lost file",
      "File name",
      "Device full",
      "Unknown device",
      "File not found",
      "Protected file",
      "File in use",
      "File not open",
      "Data format",
      "Line too long",
      "Blocking",
      "List directed",
  };
  // The upper bound is the last table entry, so a class added behind it needs a new text and a new
  // limit here.
  if (cls < ClassNone || cls > ClassListDirected) return "Operation";
  return texts[cls];
}

ErrorClass classOfError(ErrorNumber number) {
  switch (number) {
    case kErrExtensionTooLong:
    case kErrNamePartLength:
    case kErrBadNameCharacter:
      return ClassFileName;
    case kErrCannotCreate:
    case kErrWriteFailed:
      return ClassDeviceFull;
    case kErrFileNotFound:
      return ClassFileNotFound;
    case kErrAccessDenied:
      return ClassProtectedFile;
    case kErrNotAFile:
    case kErrReadFailed:
      return ClassFileSystem;
    case kErrDeviceOffline:
      return ClassDeviceOffline;
    case kErrUnitNotOpen:
      return ClassFileNotOpen;
    case kErrFormatSyntax:
    case kErrItemType:
    case kErrQuoteInRead:
    case kErrRealField:
    case kErrFieldTooLong:
    case kErrIntegerField:
      return ClassDataFormat;
    case kErrRecordTooLong:
      return ClassLineTooLong;
    case kErrBadLengthByte:
    case kErrBadHeader:
      return ClassBlocking;
    case kErrRecordOnConsole:
    case kErrWrongDirection:
    case kErrFormattedOnRecord:
    case kErrRecordOnText:
    case kErrRecordShort:
    case kErrAfterEnd:
    case kErrEndOfFile:
      return ClassOperation;
    default:
      return ClassOperation;
  }
}
