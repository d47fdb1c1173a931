/*
 * Puts a question on the console, then reads a twelve-character name, repeating where a blank one
 * is refused.
 */
#include "common/dialogue.h"

#include "common/textfields.h"

void askName(Runtime& rt, const FormatText& format, std::string_view question, TypedName& typed, Where where) {
  TextWrite(rt, kConsoleUnit, format, HandleNothing, where).put(question).end();
  TextRead(rt, kConsoleUnit, "(A12)", HandleNothing, where).get(typed).end();
}

void askNonBlankName(Runtime& rt, const FormatText& format, std::string_view question, TypedName& typed, Where where) {
  static constexpr TypedName blank = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  // Testing after the read keeps a name already in typed from counting as an answer.
  do {
    askName(rt, format, question, typed, where);
  } while (typed == blank);
}
