// Support for the fuzz harnesses: a scratch directory that each input starts
// from empty, and a runtime whose console reads given bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/runtime.h"

// Makes a private scratch directory current (once) and empties it.
void freshScratchDirectory();

// Writes a file into the current directory.
void putFile(const char* name, std::string_view bytes);

// A descriptor reading the given bytes, and one that swallows output.
int inputDescriptor(std::string_view bytes);
int outputDescriptor();

// Starts a runtime on a console fed with the bytes; the descriptors are
// closed by endFuzzRuntime.
void startFuzzRuntime(Runtime& rt, std::string_view consoleInput);
void endFuzzRuntime(Runtime& rt, int status);

// Splits a whole-run input: the operator's answers, then files, each one
// introduced by a line "#FILE <name>". Calls putFile for each file and
// returns the answers.
std::string_view stageRunInput(const std::uint8_t* data, std::size_t size);
