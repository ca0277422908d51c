/*
 * POSIX versions of the state-file calls. ReadStateFile opens the name without following a link or
 * blocking on a FIFO, requires a regular file, and reads it within the bound. ReplaceStateFile
 * writes a sibling ".new", flushes and closes it, and renames it over the name. RemoveStateFile
 * unlinks the name.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/unique_system_handle.h"
#include "transfer/state_file.h"

namespace lunvexa {

StateRead ReadStateFile(const Text& path, std::size_t mostBytes, std::string& bytes) {
    // O_NOFOLLOW makes a link at the name fail with ELOOP. O_NONBLOCK keeps the open of a FIFO
    // from hanging.
    UniqueFile file(
        ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file)
        return errno == ENOENT                                       ? StateRead::Missing
               : errno == ELOOP || errno == ENXIO || errno == EISDIR ? StateRead::Refused
                                                                     : StateRead::Failed;
    struct stat st;
    if (::fstat(file.get(), &st) != 0) return StateRead::Failed;
    if (!S_ISREG(st.st_mode)) return StateRead::Refused;
    // The size is checked before reading, and again while reading, since the file may grow in
    // between.
    if (static_cast<std::uint64_t>(st.st_size) > mostBytes) return StateRead::TooLong;
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return StateRead::Failed;
        if (n == 0) return StateRead::Read;
        // On TooLong here, bytes keeps the part read so far.
        if (bytes.size() + static_cast<std::size_t>(n) > mostBytes) return StateRead::TooLong;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

bool ReplaceStateFile(const Text& path, std::string_view bytes, Text& why) {
    const Text fresh = path + ".new";
    // One a crash left behind is ours to drop; a link there goes, not its target.
    ::unlink(fresh.c_str());
    UniqueFile file(
        ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file) {
        why = "cannot create " + fresh + ": " + std::strerror(errno);
        return false;
    }
    const char* step = nullptr;
    for (std::string_view left = bytes; !left.empty() && !step;) {
        const ssize_t n = ::write(file.get(), left.data(), left.size());
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as failure so the loop cannot spin.
        if (n <= 0)
            step = "write";
        else
            left.remove_prefix(static_cast<std::size_t>(n));
    }
    // The data is flushed before the rename, so the name never points at unflushed content.
    if (!step && ::fsync(file.get()) != 0) step = "flush";
    if (!step && !file.close()) step = "close";
    if (!step && ::rename(fresh.c_str(), path.c_str()) != 0) step = "rename";
    if (!step) return true;
    // errno still holds the failing step's error. The ".new" is then removed, and the old file is
    // untouched because the rename never happened.
    why = Text("cannot ") + step + " " + fresh + ": " + std::strerror(errno);
    ::unlink(fresh.c_str());
    return false;
}

// A name that is already gone counts as removed.
bool RemoveStateFile(const Text& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

}  // namespace lunvexa
