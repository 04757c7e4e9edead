// The task allocator: memory that crosses an interface from callee to
// caller. A method that returns a block through a pointer-to-pointer
// allocates it here, and the caller frees it here, whichever module either
// side lives in.
#pragma once

#include <cstddef>

namespace platform {

// A block of size bytes (at least one byte is allocated for size 0), aligned
// for any type; null when memory runs out.
void* CoTaskMemAlloc(size_t size);
// Frees a block of CoTaskMemAlloc; null is ignored.
void CoTaskMemFree(void* block);

}  // namespace platform
