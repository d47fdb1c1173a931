/*
 * Takes one point line through the inline reader, turning its -1 into 0.
 */
#include "formats/lines/pointline.h"

#include "common/textlines.h"

namespace lines {

int takePointLine(const unsigned char* p, int left, PointLineFields& fields) {
  // A refused line may leave this partly filled; fields then stays untouched.
  PointLineFields taken;
  int length = pointread::takeLineAt(p, left, taken.longitude, taken.latitude, taken.z, taken.label, taken.valuesClean);
  if (length < 0) return 0;
  fields = taken;
  return length + kLineEndLength;
}

}  // namespace lines
