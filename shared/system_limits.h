// How much the system holds: the service's stores keep no more, and the
// programs that show or check what they hold count against the same figures.
#pragma once

#include <cstdint>

constexpr uint32_t kMaxUsers = 500;
constexpr uint32_t kMaxGroups = 500;
// The most notes the archive keeps; also how many it keeps unless told fewer.
constexpr uint32_t kMaxArchivedNotes = 3000;
