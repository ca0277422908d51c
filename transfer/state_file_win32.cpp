/*
 * Win32 versions of the state-file calls, over wide paths. Reading opens a link itself, not its
 * target, and refuses anything that is not a plain disk file. Replacing creates a fresh ".new",
 * writes, flushes and closes it, and moves it over the name with write-through. Removing treats a
 * missing file or path as done.
 */
#include <windows.h>

#include "foundation/unique_system_handle.h"
#include "transfer/state_file.h"
#include "transfer/wide_path.h"

namespace lunvexa {
namespace {

// GetLastError is read here, so the text must be built straight after the failing call, before the
// handle is closed or the file deleted.
Text ErrorText(const char* step, const Text& path) {
    return Text("cannot ") + step + " " + path + " (error " + std::to_string(GetLastError()) + ")";
}

}  // namespace

StateRead ReadStateFile(const Text& path, std::size_t mostBytes, std::string& bytes) {
    const std::wstring wide = WidePath(path);
    // An empty conversion is treated as a path that cannot be opened.
    if (wide.empty()) return StateRead::Failed;
    // Full sharing keeps this read from blocking others. FILE_FLAG_OPEN_REPARSE_POINT opens a link
    // itself so it can be refused below.
    UniqueFile file(CreateFileW(wide.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        // Access denied is reported as Refused, like a link or directory.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? StateRead::Missing
               : error == ERROR_ACCESS_DENIED                                 ? StateRead::Refused
                                                                              : StateRead::Failed;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // FILE_TYPE_DISK rules out pipes and devices, and the attributes rule out links and
    // directories.
    if (GetFileType(file.get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
        return StateRead::Refused;
    const std::uint64_t size =
        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > mostBytes) return StateRead::TooLong;
    // The buffer is sized to the stated length. A file that shrinks ends the loop early and is
    // trimmed afterwards, while bytes added after the size check are not read.
    bytes.assign(static_cast<std::size_t>(size), '\0');
    std::size_t at = 0;
    while (at < bytes.size()) {
        DWORD got = 0;
        if (!ReadFile(file.get(), bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &got,
                      nullptr))
            return StateRead::Failed;
        if (got == 0) break;
        at += got;
    }
    bytes.resize(at);
    return StateRead::Read;
}

bool ReplaceStateFile(const Text& path, std::string_view bytes, Text& why) {
    const Text freshName = path + ".new";
    const std::wstring target = WidePath(path), fresh = WidePath(freshName);
    if (target.empty() || fresh.empty()) {
        why = "cannot name " + path;
        return false;
    }
    // A stale ".new" is deleted, and CREATE_NEW then fails rather than reuse anything that
    // reappears there.
    DeleteFileW(fresh.c_str());
    UniqueFile file(CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        why = ErrorText("create", freshName);
        return false;
    }
    const char* step = nullptr;
    DWORD written = 0;
    // A single write must take every byte, so a short write counts as failure. Empty content skips
    // the write and leaves an empty file.
    if (!bytes.empty() && (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                                      &written, nullptr) ||
                           written != bytes.size()))
        step = "write";
    if (!step && !FlushFileBuffers(file.get())) step = "flush";
    if (!step && !file.close()) step = "close";
    // MOVEFILE_WRITE_THROUGH makes the call return only once the move has reached the disk.
    if (!step && !MoveFileExW(fresh.c_str(), target.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        step = "rename";
    if (!step) return true;
    why = ErrorText(step, freshName);
    // The file was opened with no sharing, so the handle has to close before DeleteFileW can
    // remove it.
    file.reset();
    DeleteFileW(fresh.c_str());
    return false;
}

bool RemoveStateFile(const Text& path) {
    const std::wstring wide = WidePath(path);
    // A name that cannot be converted counts as not removed.
    if (wide.empty()) return false;
    if (DeleteFileW(wide.c_str())) return true;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace lunvexa
