// Reading a whole compound file into an element tree.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/storage/element.h"

namespace platform {

// Builds the tree of the compound file held in `file` (version 3 or 4),
// trusting none of it: every sector number, chain, size and directory entry
// is checked, chains are walked at most as far as there are sectors, and
// nothing is allocated beyond what the file's own size can hold.
// kStgEInvalidHeader when the bytes are not a compound file,
// kStgEDocFileCorrupt when its structure cannot be trusted. May throw
// std::bad_alloc.
HRESULT ParseCompoundFile(std::span<const uint8_t> file, std::shared_ptr<Element>* root);

}  // namespace platform
