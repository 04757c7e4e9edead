// The four numbers of an IPv4 address a person types into a setting, read
// the way every settings window of the system has read them. Each window
// then applies its own rule for the numbers (the multicast range, 0-255).
#pragma once

#include <array>
#include <optional>
#include <string_view>

// The longest dotted address: four numbers of three digits and three dots.
constexpr int kDottedAddressLength = 15;

// Nothing unless the text is digits and dots only and starts with four
// numbers of one to three digits joined by dots; anything after the fourth
// number is not looked at (the settings of earlier installations may rely
// on that).
std::optional<std::array<int, 4>> ReadDottedNumbers(std::string_view text);
