/*
 * Scans the arguments after the program name, and the first matching option decides. For example,
 * "-h --version" prints help. Any other argument is ignored here.
 */
#include "shared/gui/program_options.h"

#include <cstdio>
#include <string_view>

#include "quillet_version.h"

std::optional<int> AnswerProgramOptions(int argc, char** argv, const char* program, const char* help) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--version") {
      std::printf("%s %s\n", program, QUILLET_VERSION);
      return 0;
    }
    if (arg == "--help" || arg == "-h") {
      std::fputs(help, stdout);
      return 0;
    }
  }
  return std::nullopt;
}
