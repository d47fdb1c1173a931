// Compiled, not run: a format literal is parsed when the program is compiled,
// so this file compiles as it stands and does not with MALFORMED defined;
// with clang, nor with OUTLIVED (a statement kept beyond its literal).
#include "common/textfields.h"

void writeOne(Runtime& rt) {
#ifdef MALFORMED
  TextWrite(rt, kConsoleUnit, "(I5,)").put(1).end();
#elif defined(OUTLIVED)
  TextWrite write(rt, kConsoleUnit, "(I5)");
  write.put(1).end();
#else
  TextWrite(rt, kConsoleUnit, "(I5)").put(1).end();
#endif
}
