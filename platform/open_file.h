// Opening files in folders that other users of the machine may write into
// (the run folder, a log's or a database's folder), for callers inside
// platform/ only.
#pragma once

#include <string>

namespace platform {

// open(2) with O_CLOEXEC that never follows a symbolic link as the path's
// last component (ELOOP) and opens nothing but a regular file (EINVAL), so a
// link or a FIFO planted under the expected name is refused instead of
// redirecting or blocking the caller. Returns the descriptor, or -1 with
// errno set.
int OpenNoFollow(const std::string& path, int flags, unsigned mode = 0);

}  // namespace platform
