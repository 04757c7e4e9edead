/*
 * Tells whether standard input is a terminal and reads one line from it with the terminal's echo
 * turned off, then puts the saved settings back.
 */
#include "platform/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>

namespace platform {

bool StdinIsTerminal() { return isatty(STDIN_FILENO) != 0; }

std::string ReadLineWithoutEcho() {
  termios old{};
  // tcgetattr fails on a pipe or file, so the settings are then neither changed nor restored.
  const bool terminal = tcgetattr(STDIN_FILENO, &old) == 0;
  if (terminal) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string line;
  std::getline(std::cin, line);
  if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &old);
  return line;
}

}  // namespace platform
