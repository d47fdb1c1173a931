// Compiled, not run: a format literal is parsed when the program is compiled,
// so this file compiles as it stands and does not with MALFORMED defined.
#include "common/textfields.h"

void writeOne(Runtime& rt) {
#ifdef MALFORMED
  TextWrite(rt, kConsoleUnit, "(I5,)").put(1).end();
#else
  TextWrite(rt, kConsoleUnit, "(I5)").put(1).end();
#endif
}
