// The file a download writes: created new at its full length and held open
// for the whole task. Others may read it meanwhile but not delete it where
// the platform allows that; whether they may write it is the task's choice.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "foundation/text.h"
#include "foundation/unique_system_handle.h"

namespace lunvexa {

// Paths are UTF-8 on every platform; Windows is handed them in UTF-16.

// Refused: a link, reparse point or anything but a plain file is at the
// name, which a replacing create neither follows nor touches.
enum class CreateResult { Created, Exists, Refused, Failed };

// Shared: other processes may also write the file while it is open. Held:
// on Windows no other handle may write it while it is open (Linux has no
// such bar), and it can be read back through ReadAt.
enum class FileSharing { Shared, Held };

class OutputFile {
  public:
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates path at length bytes. With replace, an existing plain file is
    // overwritten (on Windows: removed and made anew); otherwise an existing
    // name gives Exists. A link at the name is never followed.
    static CreateResult Create(const Text& path, std::int64_t length, bool replace,
                               std::unique_ptr<OutputFile>& out,
                               FileSharing sharing = FileSharing::Shared);

    // Opens the plain file at path that an earlier run left, to go on
    // writing it, at length bytes: Refused for a link or anything but a
    // plain file, Failed when it is not there or cannot be opened.
    static CreateResult OpenExisting(const Text& path, std::int64_t length,
                                     std::unique_ptr<OutputFile>& out);

    // Writes all of data at offset; safe from several threads at once.
    bool WriteAt(std::int64_t offset, std::string_view data);

    // Of a Held file: up to count bytes from offset, fewer at its end, none
    // when it cannot be read there; its size; and cutting it to size bytes.
    Bytes ReadAt(std::uint64_t offset, std::size_t count) const;
    std::optional<std::int64_t> Size() const;
    bool CutTo(std::int64_t size);

    // For a system call that writes into the file itself.
    auto Native() const { return file_.get(); }

    // Held around such a call. The system lets one writer at a time into a
    // file anyway; the others then wait asleep rather than spinning in the
    // kernel on the cores the transfer needs.
    std::mutex& NativeWriteLock() { return nativeWriteLock_; }

  private:
    explicit OutputFile(UniqueFile file) : file_(std::move(file)) {}
    UniqueFile file_;
    std::mutex nativeWriteLock_;
};

// What tells two names of one file apart from two files: the device and
// file number (on Windows the volume and file index).
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

// The identity of what the name itself leads to, a link not followed where
// the system tells a link apart; empty when nothing has that name.
std::optional<FileIdentity> IdentityOf(const Text& path);

// A path in the system's code page (the program's own folders, a command
// line's arguments on Windows) as UTF-8; the same text on Linux.
Text Utf8PathFromSystem(const Text& path);

// Size of an existing file (or folder: 0), empty when nothing has that name.
std::optional<std::int64_t> ExistingFileSize(const Text& path);

// Makes the folder at path, or takes the one there: Refused when a link or
// anything but a folder holds the name, which is then neither followed nor
// touched.
CreateResult MakePlainFolder(const Text& path);

// Bytes this user may still write on the file system that would hold path,
// empty when that cannot be told.
std::optional<std::int64_t> FreeSpaceFor(const Text& path);

}  // namespace lunvexa
