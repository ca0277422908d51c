/*
 * Reads with pread at an explicit offset, so the descriptor's own position stays where it was,
 * looping until count bytes arrive, the file ends or a read fails.
 */
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "foundation/file_read_at.h"

namespace lunvexa {

Bytes ReadFileAt(const UniqueFile& file, std::uint64_t offset, std::size_t count) {
    // An offset that off_t cannot hold gives nothing rather than a wrapped position.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return {};
    Bytes bytes(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n =
            ::pread(file.get(), bytes.data() + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {};
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace lunvexa
