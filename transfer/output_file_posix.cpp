/*
 * POSIX side of OutputFile and its path helpers. Every open uses O_NOFOLLOW, and every check on a
 * name uses lstat or fstat on the opened descriptor, so a symlink is refused instead of followed.
 * Create either clears an existing file through OpenToReplace or gets a fresh one with
 * O_CREAT|O_EXCL, then reserves the length with fallocate, falling back to ftruncate. OpenExisting
 * reopens a file from an earlier run and fits it to the expected length. WriteAt holds
 * nativeWriteLock_ so writes to the shared descriptor run one at a time.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "foundation/file_read_at.h"
#include "foundation/unique_system_handle.h"
#include "transfer/output_file.h"
#include "transfer/parts.h"

namespace lunvexa {

OutputFile::~OutputFile() = default;

namespace {

// An existing file opened to be written over, or why not: a link is refused,
// and so is a pipe or device, opened without waiting for a reader. A file
// with other names goes from this name alone, so that none of them changes.
CreateResult OpenToReplace(const Text& path, int access, UniqueFile& opened) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a reader; a write-only open with no
    // reader then fails with ENXIO, which is refused.
    opened.reset(::open(path.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!opened)
        return errno == ENOENT                                       ? CreateResult::Created
               : errno == ELOOP || errno == ENXIO || errno == EISDIR ? CreateResult::Refused
                                                                     : CreateResult::Failed;
    struct stat st;
    if (::fstat(opened.get(), &st) != 0) return CreateResult::Failed;
    if (!S_ISREG(st.st_mode)) return CreateResult::Refused;
    // With other hard links, only this name is removed and Created returned with opened empty, so
    // a new file is made and the other names keep the old contents.
    if (st.st_nlink > 1) {
        opened.reset();
        return ::unlink(path.c_str()) == 0 ? CreateResult::Created : CreateResult::Failed;
    }
    // The flag is cleared before writing so later pwrite calls block normally; truncating to 0
    // drops the old contents before the new length is set.
    const int flags = ::fcntl(opened.get(), F_GETFL);
    if (flags < 0 || ::fcntl(opened.get(), F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        ::ftruncate(opened.get(), 0) != 0)
        return CreateResult::Failed;
    return CreateResult::Created;
}

}  // namespace

CreateResult OutputFile::Create(const Text& path, std::int64_t length, bool replace,
                                std::unique_ptr<OutputFile>& out, FileSharing sharing) {
    // Nothing keeps other writers out here; a held file can at least be read back.
    const int access = sharing == FileSharing::Held ? O_RDWR : O_WRONLY;
    UniqueFile opened;
    // Any result but Created (Exists cannot come from here) ends Create; a Created with an empty
    // handle falls through to the exclusive create.
    if (replace) {
        if (CreateResult r = OpenToReplace(path, access, opened); r != CreateResult::Created)
            return r;
    }
    if (!opened) {
        // O_EXCL makes the create fail with EEXIST if anything holds the name, including a file
        // made between the replace step and here; 0666 is reduced by the umask.
        opened.reset(
            ::open(path.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!opened) return errno == EEXIST ? CreateResult::Exists : CreateResult::Failed;
    }
    const int fd = opened.get();
    std::unique_ptr<OutputFile> file(new OutputFile(std::move(opened)));
    // Reserving the blocks up front finds a full disk now rather than midway;
    // where the file system cannot reserve, a sparse length will do.
    // fallocate refuses a length of 0, which needs no blocks anyway.
    int r = length == 0 ? 0 : ::fallocate(fd, 0, 0, length);
    // Only an unsupported fallocate falls back; a real error such as ENOSPC stays a failure.
    if (r != 0 && (errno == EOPNOTSUPP || errno == ENOSYS)) r = ::ftruncate(fd, length);
    if (r != 0) {
        // The OutputFile is destroyed first so the descriptor is closed before the name is
        // removed, leaving no part-made file behind.
        file.reset();
        ::unlink(path.c_str());
        return CreateResult::Failed;
    }
    out = std::move(file);
    return CreateResult::Created;
}

CreateResult OutputFile::OpenExisting(const Text& path, std::int64_t length,
                                      std::unique_ptr<OutputFile>& out) {
    // Unlike OpenToReplace, a missing file is not special here and gives Failed.
    UniqueFile opened(
        ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!opened)
        return errno == ELOOP || errno == ENXIO || errno == EISDIR ? CreateResult::Refused
                                                                   : CreateResult::Failed;
    struct stat st;
    if (::fstat(opened.get(), &st) != 0) return CreateResult::Failed;
    if (!S_ISREG(st.st_mode)) return CreateResult::Refused;
    const int flags = ::fcntl(opened.get(), F_GETFL);
    if (flags < 0 || ::fcntl(opened.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return CreateResult::Failed;
    // ftruncate grows the file with zeros or cuts it down; a file already at length is not
    // touched.
    if (st.st_size != length && ::ftruncate(opened.get(), length) != 0) return CreateResult::Failed;
    out.reset(new OutputFile(std::move(opened)));
    return CreateResult::Created;
}

bool OutputFile::WriteAt(std::int64_t offset, std::string_view data) {
    // The lock is held for the whole loop, so two writers never interleave their pieces.
    std::lock_guard writing(nativeWriteLock_);
    while (!data.empty()) {
        ssize_t n = ::pwrite(file_.get(), data.data(), data.size(), offset);
        // A signal before any byte was written is retried; a result of 0 counts as failure so the
        // loop cannot spin.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // pwrite may write less than asked; the rest goes in the next round at the advanced
        // offset.
        data.remove_prefix(static_cast<std::size_t>(n));
        offset += n;
    }
    return true;
}

Bytes OutputFile::ReadAt(std::uint64_t offset, std::size_t count) const {
    return ReadFileAt(file_, offset, count);
}

std::optional<std::int64_t> OutputFile::Size() const {
    struct stat st;
    if (::fstat(file_.get(), &st) != 0) return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

bool OutputFile::CutTo(std::int64_t size) { return ::ftruncate(file_.get(), size) == 0; }

std::optional<FileIdentity> IdentityOf(const Text& path) {
    struct stat st;
    // lstat gives the link's own device and inode, not its target's.
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
}

Text Utf8PathFromSystem(const Text& path) { return path; }

std::optional<std::int64_t> ExistingFileSize(const Text& path) {
    struct stat st;
    // stat follows links; anything but a regular file, such as a folder, reports 0.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0;
}

CreateResult MakePlainFolder(const Text& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return CreateResult::Created;
    if (errno != EEXIST) return CreateResult::Failed;
    struct stat st;
    // lstat is used, so a symlink to a folder counts as Refused, not Exists.
    if (::lstat(path.c_str(), &st) != 0) return CreateResult::Failed;
    return S_ISDIR(st.st_mode) ? CreateResult::Exists : CreateResult::Refused;
}

std::optional<std::int64_t> FreeSpaceFor(const Text& path) {
    Text folder = FolderOf(path);
    struct statvfs fs;
    // An empty folder means a bare name in the current folder, hence ".".
    if (::statvfs(folder.empty() ? "." : folder.c_str(), &fs) != 0) return std::nullopt;
    const auto most = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
    const unsigned long long blocks = fs.f_bavail, size = fs.f_frsize;
    // Caps the product at the int64 maximum: with 4096-byte blocks, more than about 2^51 free
    // blocks would overflow. A block size of 0 gives 0.
    if (size != 0 && blocks > most / size) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(blocks * size);
}

}  // namespace lunvexa
