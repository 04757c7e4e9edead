/*
 * Converts a Guid to its braced text form and to and from the 16-byte wire form, using the
 * fixed-width helpers of platform/coding.h for the three integer fields.
 */
#include "platform/com/guid.h"

#include <cstdio>

#include "platform/coding.h"

namespace platform {

std::string FormatGuid(const Guid& g) {
  char text[kGuidTextSize + 1];
  // Each field prints at its full width, so the text is exactly kGuidTextSize characters and the
  // buffer's extra byte holds the terminator.
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1, g.data2, g.data3,
                g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return text;
}

void PutGuid(std::span<uint8_t> buf, size_t offset, const Guid& g) {
  PutFixed32(buf, offset, g.data1);
  PutFixed16(buf, offset + 4, g.data2);
  PutFixed16(buf, offset + 6, g.data3);
  // data4 is copied byte by byte as it stands.
  for (size_t i = 0; i < 8; ++i) buf[offset + 8 + i] = g.data4[i];
}

Guid GetGuid(std::span<const uint8_t> buf, size_t offset) {
  Guid g;
  g.data1 = GetFixed32(buf, offset);
  g.data2 = GetFixed16(buf, offset + 4);
  g.data3 = GetFixed16(buf, offset + 6);
  for (size_t i = 0; i < 8; ++i) g.data4[i] = buf[offset + 8 + i];
  return g;
}

}  // namespace platform
