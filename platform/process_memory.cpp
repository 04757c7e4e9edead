#include "platform/process_memory.h"

#include <malloc.h>

namespace platform {

void ReturnLargeBlocksToSystem() {
  // A fixed threshold: glibc would otherwise raise it to the size of every
  // large block freed, up to 32 MiB, and keep such blocks in its heaps.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

}  // namespace platform
