// The terminal a command-line program runs in: whether a person types its
// input, and reading what they type without showing it.
#pragma once

#include <string>

namespace platform {

// True when standard input is a terminal (a person types); false for a file,
// a pipe or a closed standard input.
bool StdinIsTerminal();

// Reads one line from standard input, without its end of line, with the
// terminal's echo off while it is typed (a password); the terminal's settings
// are restored after, also when input ends first. Without a terminal it reads
// the line as it comes. Gives what was read before the end of input.
std::string ReadLineWithoutEcho();

}  // namespace platform
