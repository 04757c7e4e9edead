// Writing an element tree as a compound file.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/storage/element.h"

namespace platform {

// The bytes of a version 3 compound file holding the tree under `root`:
// 512-byte sectors, streams under 4096 bytes in the mini stream, siblings in a
// balanced red-black tree. May throw std::bad_alloc.
std::vector<uint8_t> SerializeCompoundFile(const Element& root);

}  // namespace platform
