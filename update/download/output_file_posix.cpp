/*
 * Creates the download's output file at its full length before any data arrives, and writes byte
 * ranges into it at any offset. Create sizes the new file and deletes it again if sizing fails, so
 * no half-made file is left behind. WriteAt serialises its callers on a lock, and each write may
 * target any offset. ExistingFileSize and FreeSpaceFor only inspect the path and its folder.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "update/download/output_file.h"
#include "update/download/parts.h"

namespace lunvexa {

OutputFile::~OutputFile() = default;

CreateResult OutputFile::Create(const Text& path, std::int64_t length, bool replace,
                                std::unique_ptr<OutputFile>& out) {
    // With replace false, O_EXCL makes open fail with EEXIST on an existing path, which is
    // reported as Exists rather than Failed. With replace true, an existing file is cut to zero.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
    UniqueFile opened(::open(path.c_str(), flags, 0666));
    if (!opened) return errno == EEXIST ? CreateResult::Exists : CreateResult::Failed;
    const int fd = opened.get();
    std::unique_ptr<OutputFile> file(new OutputFile(std::move(opened)));
    // Reserving the blocks up front finds a full disk now rather than midway;
    // where the file system cannot reserve, a sparse length will do.
    // fallocate refuses a length of 0, which needs no blocks anyway.
    int r = length == 0 ? 0 : ::fallocate(fd, 0, 0, length);
    // Only a missing fallocate falls back to ftruncate, which sets the length without reserving
    // blocks. Any other error, such as ENOSPC, stays a failure.
    if (r != 0 && (errno == EOPNOTSUPP || errno == ENOSYS)) r = ::ftruncate(fd, length);
    if (r != 0) {
        // The handle is closed before the path is unlinked.
        file.reset();
        ::unlink(path.c_str());
        return CreateResult::Failed;
    }
    out = std::move(file);
    return CreateResult::Created;
}

bool OutputFile::WriteAt(std::int64_t offset, std::string_view data) {
    std::lock_guard writing(nativeWriteLock_);
    while (!data.empty()) {
        // pwrite may write less than asked. Both the view and the offset advance by what was
        // written: if 10 of 25 bytes at offset 100 are written, the loop goes on with 15 bytes at
        // 110.
        ssize_t n = ::pwrite(file_.get(), data.data(), data.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
        offset += n;
    }
    return true;
}

std::optional<std::int64_t> ExistingFileSize(const Text& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    // A path that exists but is not a regular file, such as a folder, counts as 0 bytes; a missing
    // path gives nullopt.
    return S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0;
}

std::optional<std::int64_t> FreeSpaceFor(const Text& path) {
    Text folder = FolderOf(path);
    struct statvfs fs;
    if (::statvfs(folder.empty() ? "." : folder.c_str(), &fs) != 0) return std::nullopt;
    const auto most = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
    const unsigned long long blocks = fs.f_bavail, size = fs.f_frsize;
    // Checked by division, so the product cannot overflow; anything larger is clamped to the int64
    // maximum.
    if (size != 0 && blocks > most / size) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(blocks * size);
}

}  // namespace lunvexa
