// How the process's heap gives memory back to the system.
#pragma once

namespace platform {

// Makes every block of 128 KiB or more a mapping of its own, returned to the
// system as soon as it is freed, however large the blocks freed before it.
// A program that now and then holds megabytes for a moment (a whole copy of
// a file, a long reply) then stays at what it holds, instead of at what its
// busiest moment left behind in the heaps of its threads. Call at the start
// of main, before any thread starts.
void ReturnLargeBlocksToSystem();

}  // namespace platform
