// The terminal a command-line program runs in.
#pragma once

#include <string>

namespace platform {

// Whether standard input is a terminal (a person types), not a file or a pipe.
bool StdinIsTerminal();

// Reads one line from standard input without echoing it on the terminal (a
// password), the terminal's echo restored after. Requires StdinIsTerminal().
std::string ReadLineWithoutEcho();

}  // namespace platform
