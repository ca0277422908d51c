// How a file is divided among connections, how fast a connection may read
// under a speed limit, and the names tried when the save path is taken.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/text.h"

namespace lunvexa {

struct PartSpan {
    std::int64_t start = 0;
    std::int64_t end = 0;  // just past the last byte
};

// Files shorter than this are received in one part.
inline constexpr std::int64_t kSmallestSplitFile = 20480;
// Threads are not free; no task runs more connections than this.
inline constexpr int kMostConnections = 64;

// Nearly equal parts in file order covering [0, total).
std::vector<PartSpan> SplitIntoParts(std::int64_t total, int connections);

// One connection's share of a speed limit, counted in one-second windows.
class Pacer {
  public:
    // Bytes the connection may receive now; 0 means wait *waitMs first.
    std::int64_t Allowance(std::int64_t limitPerSecond, int runningConnections, std::int64_t nowMs,
                           std::int64_t* waitMs);
    void Count(std::int64_t bytes) { used_ += bytes; }

  private:
    std::int64_t windowStart_ = -1;
    std::int64_t used_ = 0;
};

// path with "(n)" numbering before the extension of its file name:
// "C:\dir\UP.tmp", 3 -> "C:\dir\UP(3).tmp". Walks by characters (UTF-8, and
// a GBK pair where a byte starts no UTF-8 character), so no byte inside a
// character is taken for a dot or a separator.
Text NumberedName(const Text& path, int n);

// path up to and including its last folder separator, walking by characters
// as NumberedName does; empty for a bare file name.
Text FolderOf(const Text& path);

}  // namespace lunvexa
