#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/file_read_at.h"
#include "foundation/unique_system_handle.h"
#include "update/update_file.h"

namespace lunvexa {
namespace {

bool SameFile(int fd, const Text& path) {
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Empties the file held, through a handle of its own that is closed at once.
bool Empty(int held, const Text& path) {
    const UniqueFd writer(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat a, b;
    return writer && ::fstat(held, &a) == 0 && ::fstat(writer.get(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino && ::ftruncate(writer.get(), 0) == 0;
}

}  // namespace

UpdateFile::Taken UpdateFile::Take(const Text& path, std::unique_ptr<UpdateFile>& out) {
    // Another copy may put a new file under the name between our open and
    // our lock; the lock then holds a file nobody will write. The handle kept
    // only reads: the script starts the new build as soon as the program's
    // image is gone, which can be before its files are closed, and a file
    // still open for writing cannot be started.
    for (int tries = 0; tries < 10; ++tries) {
        UniqueFd file(::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (!file) return Taken::Failed;
        int locked;
        do locked = ::flock(file.get(), LOCK_EX | LOCK_NB);
        while (locked != 0 && errno == EINTR);
        if (locked != 0) return errno == EWOULDBLOCK ? Taken::AnotherCopys : Taken::Failed;
        if (!SameFile(file.get(), path)) continue;
        if (!Empty(file.get(), path)) return Taken::Failed;
        out.reset(new UpdateFile(std::move(file)));
        return Taken::Ours;
    }
    return Taken::Failed;
}

UpdateFile::~UpdateFile() = default;

bool UpdateFile::WriteInto(const Text& path) const { return SameFile(held_.get(), path); }

std::optional<UpdateFile::Contents> UpdateFile::Written(const Text& path,
                                                        std::unique_ptr<OutputFile> engineFile) {
    engineFile.reset();
    struct stat st;
    if (!SameFile(held_.get(), path) || ::fstat(held_.get(), &st) != 0) return std::nullopt;
    return Contents{static_cast<std::int64_t>(st.st_size),
                    [this](std::uint64_t offset, std::size_t count) {
                        return ReadFileAt(held_, offset, count);
                    }};
}

bool UpdateFile::CutTo(const Text& path, std::int64_t size) {
    // Through a handle of its own, closed at once, as the held one only reads.
    UniqueFd writer(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat a, b;
    return writer && ::fstat(held_.get(), &a) == 0 && ::fstat(writer.get(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino && ::ftruncate(writer.get(), size) == 0 &&
           writer.close();
}

void UpdateFile::Remove(const Text& path) const {
    // Still locked: a copy waiting for the lock finds the name gone and
    // makes a file of its own.
    if (SameFile(held_.get(), path)) ::unlink(path.c_str());
}

}  // namespace lunvexa
