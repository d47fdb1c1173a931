// What a program gives the entry step that both programs share
// (common/main.cc): its name for messages and its dialogue.
#pragma once

#include "common/runtime.h"

extern const char kProgramName[];

// The whole dialogue of one run on the run's Runtime; returns the exit
// status. A failure report unwinds as RunStopped.
int runProgram(Runtime& rt);
