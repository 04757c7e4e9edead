/*
 * Collects names slot by slot, stopping after count names, at the last whole slot, or at once when
 * width is zero.
 */
#include "shared/records/name_list.h"

#include "platform/coding.h"

std::vector<std::string> ReadNameSlots(std::span<const uint8_t> bytes, uint32_t count, uint32_t width) {
  std::vector<std::string> names;
  for (size_t at = 0; width > 0 && names.size() < count && at + width <= bytes.size(); at += width)
    names.push_back(platform::GetTextField(bytes, at, width));
  return names;
}
