/*
 * Checks that the text holds only digits and dots, then reads the first four dotted numbers with
 * sscanf.
 */
#include "shared/config/dotted_address.h"

#include <cstdio>
#include <string>

std::optional<std::array<int, 4>> ReadDottedNumbers(std::string_view text) {
  if (text.find_first_not_of("0123456789.") != std::string_view::npos) return std::nullopt;
  std::array<int, 4> parts{};
  // With %3d, "1234.1.1.1" yields 123 and then meets '4' where a dot is due, so only one field
  // matches.
  if (std::sscanf(std::string(text).c_str(), "%3d.%3d.%3d.%3d", &parts[0], &parts[1], &parts[2], &parts[3]) != 4)
    return std::nullopt;
  return parts;
}
