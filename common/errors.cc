#include "common/errors.h"

const char* errorClassText(ErrorClass cls) {
  static const char* const texts[] = {
      "",               "Hard data",      "Device name",     "Operation",
      "File system",    "Device offline", "Lost file",       "File name",
      "Device full",    "Unknown device", "File not found",  "Protected file",
      "File in use",    "File not open",  "Data format",     "Line too long",
      "Blocking",       "List directed",
  };
  if (cls < ClassNone || cls > ClassListDirected) return "Operation";
  return texts[cls];
}

ErrorClass classOfError(ErrorNumber number) {
  switch (number) {
    case ErrExtensionTooLong:
    case ErrNamePartLength:
    case ErrBadNameCharacter:
      return ClassFileName;
    case ErrCannotCreate:
    case ErrWriteFailed:
      return ClassDeviceFull;
    case ErrFileNotFound:
      return ClassFileNotFound;
    case ErrAccessDenied:
      return ClassProtectedFile;
    case ErrNotAFile:
    case ErrReadFailed:
      return ClassFileSystem;
    case ErrDeviceOffline:
      return ClassDeviceOffline;
    case ErrUnitNotOpen:
      return ClassFileNotOpen;
    case ErrFormatSyntax:
    case ErrItemType:
    case ErrQuoteInRead:
    case ErrRealField:
    case ErrFieldTooLong:
    case ErrIntegerField:
      return ClassDataFormat;
    case ErrRecordTooLong:
      return ClassLineTooLong;
    case ErrBadLengthByte:
    case ErrBadHeader:
      return ClassBlocking;
    case ErrRecordOnConsole:
    case ErrWrongDirection:
    case ErrFormattedOnRecord:
    case ErrRecordOnText:
    case ErrRecordShort:
    case ErrAfterEnd:
    case ErrEndOfFile:
      return ClassOperation;
    default:
      return ClassOperation;
  }
}
