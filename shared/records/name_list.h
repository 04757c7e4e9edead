// Names one after another in slots of one width, each a text field: the group
// lists INote returns, and the group and user blocks of an archived note.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The names of at most count whole slots of width bytes that bytes holds; a
// width of zero holds none.
std::vector<std::string> ReadNameSlots(std::span<const uint8_t> bytes, uint32_t count, uint32_t width);
