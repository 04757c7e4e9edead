// The options every window program answers before it opens a window, so
// that they work without a display (over ssh, in scripts, in a package's
// checks): --version, and --help or -h.
#pragma once

#include <optional>

// When argv holds one of them, prints "PROGRAM VERSION" or help to standard
// output and gives the exit status (0); nothing otherwise, and the program
// goes on to start its application.
std::optional<int> AnswerProgramOptions(int argc, char** argv, const char* program, const char* help);
