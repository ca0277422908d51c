/*
 * Reads a secret file through one descriptor, so fstat inspects the file already opened rather
 * than looking the path up again. It refuses anything but a regular file, a file any group or
 * other user may read, and more than 64 KiB.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "command_line/secret_file.h"
#include "foundation/unique_system_handle.h"

namespace lunvexa {
namespace {

constexpr std::size_t kMostSecretFileBytes = 64 * 1024;

}  // namespace

SecretFileRead ReadSecretFile(const Text& path) {
    // O_NONBLOCK keeps open from waiting on a FIFO, which the regular-file test then refuses.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!file) return {{}, "cannot open " + path + ": " + std::strerror(errno)};
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {{}, path + " is not a regular file"};
    if ((st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return {{}, "other users can read " + path + " (mode " + mode + "); chmod 600 " + path};
    }
    // Room for the most a secret may hold, so that no growth leaves a copy behind.
    WipedText contents;
    // Before each append the size is at most 65536, because more ends the loop, so one 4096-byte
    // block always lands within the 69632 bytes reserved.
    contents.get().reserve(kMostSecretFileBytes + 4096);
    WipedBlock<4096> block;
    for (;;) {
        const ssize_t n = ::read(file.get(), block.bytes, sizeof block.bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {{}, "cannot read " + path + ": " + std::strerror(errno)};
        if (n == 0) break;
        contents.get().append(block.bytes, static_cast<std::size_t>(n));
        if (contents.get().size() > kMostSecretFileBytes)
            return {{}, path + " is too long for a secret"};
    }
    return {std::move(contents), {}};
}

}  // namespace lunvexa
