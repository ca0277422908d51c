/*
 * Reads at an explicit offset by giving each ReadFile call its own OVERLAPPED position, piece by
 * piece, until count bytes arrive, the file ends or a read fails.
 */
#include <windows.h>

#include "foundation/file_read_at.h"

namespace lunvexa {

Bytes ReadFileAt(const UniqueFile& file, std::uint64_t offset, std::size_t count) {
    Bytes bytes(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        const std::uint64_t at = offset + got;
        OVERLAPPED from{};
        from.Offset = static_cast<DWORD>(at & 0xFFFFFFFF);
        from.OffsetHigh = static_cast<DWORD>(at >> 32);
        // ReadFile counts in a DWORD, so a large count is read 1 << 30 bytes at a time.
        const DWORD chunk = count - got > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count - got);
        DWORD read = 0;
        // ERROR_HANDLE_EOF keeps what was read so far; any other failure gives nothing.
        if (!ReadFile(file.get(), bytes.data() + got, chunk, &read, &from))
            return GetLastError() == ERROR_HANDLE_EOF ? bytes.substr(0, got) : Bytes();
        if (read == 0) break;
        got += read;
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace lunvexa
