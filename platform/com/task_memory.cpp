#include "platform/com/task_memory.h"

#include <cstdlib>

namespace platform {

// The C heap is shared by every module of the process, so a block may be
// freed by another library than the one that allocated it.
void* CoTaskMemAlloc(size_t size) { return std::malloc(size == 0 ? 1 : size); }

void CoTaskMemFree(void* block) { std::free(block); }

}  // namespace platform
