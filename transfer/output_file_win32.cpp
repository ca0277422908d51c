/*
 * Windows side of OutputFile and its path helpers, taking UTF-8 paths and handing the system the
 * UTF-16 form from WidePath. Checks go through handles from OpenForLooking, which open a name
 * without following a reparse point. Before the name is trusted, IsEntryItself compares the
 * handle's final path with the folder's. To replace, Create first deletes the existing plain file
 * through RemoveToReplace and then makes a new one with CREATE_NEW. Sharing flags decide who else
 * may read or write while the task runs. No handle it opens for writing allows delete sharing.
 */
#include <windows.h>

#include <limits>
#include <string>

#include "foundation/encoding.h"
#include "foundation/file_read_at.h"
#include "foundation/unique_system_handle.h"
#include "transfer/output_file.h"
#include "transfer/parts.h"
#include "transfer/wide_path.h"

namespace lunvexa {
namespace {

// What the name itself leads to, a reparse point not followed.
UniqueFile OpenForLooking(const std::wstring& path) {
    // Access 0 asks only for attributes, so nothing the file is opened with blocks this, and
    // backup semantics lets a folder be opened too.
    return UniqueFile(CreateFileW(
        path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// The path the system ends at for an open handle; empty when it cannot tell.
std::wstring FinalPath(HANDLE handle) {
    // When the buffer is too small, the call returns the size needed including the terminator. A
    // 300-unit path first gives 301, the buffer grows to 302, and the second call returns 300,
    // which fits.
    std::wstring path(MAX_PATH, L'\0');
    for (int tries = 0; tries < 2; ++tries) {
        const DWORD units =
            GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (units == 0) return {};
        if (units < path.size()) {
            path.resize(units);
            return path;
        }
        path.assign(units + 1, L'\0');
    }
    return {};
}

// Whether the open file is the entry of that name in its folder itself. A
// link Wine shows as the plain file it leads to (a Unix one) ends elsewhere,
// and Wine would remove the file it leads to, not the link.
bool IsEntryItself(HANDLE file, const std::wstring& path) {
    // Finds the last separator in either slash. A bare name uses "." as its folder. A root keeps
    // its separator: "C:\x" looks in "C:\" and "\x" in "\".
    const std::size_t cut = path.find_last_of(L"\\/");
    const bool bare = cut == std::wstring::npos;
    const bool root = !bare && (cut == 0 || path[cut - 1] == L':');
    const UniqueFile folder =
        OpenForLooking(bare ? std::wstring(L".") : path.substr(0, root ? cut + 1 : cut));
    const std::wstring folderPath = folder ? FinalPath(folder.get()) : std::wstring();
    const std::wstring filePath = FinalPath(file);
    if (folderPath.empty() || filePath.empty()) return false;
    // Builds the final path the entry would have in its folder: "D:\dl\a.bin" expects the folder's
    // final path plus "\a.bin". Both sides come from FinalPath, so they share the same volume
    // prefix.
    const std::wstring expected = folderPath + (folderPath.back() == L'\\' ? L"" : L"\\") +
                                  (bare ? path : path.substr(cut + 1));
    // Compared ordinally, ignoring case; any path that cannot be told counts as not the entry
    // itself.
    return CompareStringOrdinal(filePath.c_str(), -1, expected.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// An existing plain file is removed rather than written over, so that a
// name of a file with other names goes, not the file. A reparse point, a
// folder, a device, or a name that ends elsewhere is refused.
CreateResult RemoveToReplace(const std::wstring& path) {
    UniqueFile existing = OpenForLooking(path);
    if (!existing) {
        const DWORD error = GetLastError();
        // A missing name is Created, meaning there is nothing to remove; any other open error,
        // such as a missing folder, is Failed.
        return error == ERROR_FILE_NOT_FOUND ? CreateResult::Created : CreateResult::Failed;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // Pipes, consoles and other non-disk handles are refused, as is a handle whose information
    // cannot be read.
    if (GetFileType(existing.get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(existing.get(), &info))
        return CreateResult::Refused;
    if (info.dwFileAttributes &
        (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
        return CreateResult::Refused;
    if (!IsEntryItself(existing.get(), path)) return CreateResult::Refused;
    // The looking handle is closed before the name is deleted.
    existing.reset();
    return DeleteFileW(path.c_str()) ? CreateResult::Created : CreateResult::Failed;
}

}  // namespace

OutputFile::~OutputFile() = default;

CreateResult OutputFile::Create(const Text& path, std::int64_t length, bool replace,
                                std::unique_ptr<OutputFile>& out, FileSharing sharing) {
    const std::wstring wide = WidePath(path);
    // An empty wide path is taken as one that could not be converted.
    if (wide.empty()) return CreateResult::Failed;
    if (replace) {
        if (CreateResult r = RemoveToReplace(wide); r != CreateResult::Created) return r;
    }
    // Other processes may read the file while it downloads, write it only
    // when shared, and never delete it.
    const bool held = sharing == FileSharing::Held;
    // Held adds read access for ReadAt and leaves out write sharing. Delete sharing is never
    // given. CREATE_NEW fails if anything took the name after RemoveToReplace.
    UniqueFile opened(CreateFileW(wide.c_str(), GENERIC_WRITE | (held ? GENERIC_READ : 0),
                                  FILE_SHARE_READ | (held ? 0 : FILE_SHARE_WRITE), nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
    if (!opened)
        return GetLastError() == ERROR_FILE_EXISTS ? CreateResult::Exists : CreateResult::Failed;
    const HANDLE h = opened.get();
    std::unique_ptr<OutputFile> file(new OutputFile(std::move(opened)));
    LARGE_INTEGER end;
    end.QuadPart = length;
    // Moving the pointer to length and calling SetEndOfFile gives the file its full size; on
    // failure the handle is closed and the new file deleted.
    if (!SetFilePointerEx(h, end, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) {
        file.reset();
        DeleteFileW(wide.c_str());
        return CreateResult::Failed;
    }
    out = std::move(file);
    return CreateResult::Created;
}

CreateResult OutputFile::OpenExisting(const Text& path, std::int64_t length,
                                      std::unique_ptr<OutputFile>& out) {
    const std::wstring wide = WidePath(path);
    if (wide.empty()) return CreateResult::Failed;
    // Opened with write sharing, as a Shared file from Create would be.
    UniqueFile opened(CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!opened)
        return GetLastError() == ERROR_ACCESS_DENIED ? CreateResult::Refused : CreateResult::Failed;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(opened.get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(opened.get(), &info) ||
        (info.dwFileAttributes &
         (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) ||
        !IsEntryItself(opened.get(), wide))
        return CreateResult::Refused;
    // Joins the two 32-bit halves of the size.
    const std::int64_t size =
        (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size != length) {
        LARGE_INTEGER end;
        end.QuadPart = length;
        if (!SetFilePointerEx(opened.get(), end, nullptr, FILE_BEGIN) ||
            !SetEndOfFile(opened.get()))
            return CreateResult::Failed;
    }
    out.reset(new OutputFile(std::move(opened)));
    return CreateResult::Created;
}

bool OutputFile::WriteAt(std::int64_t offset, std::string_view data) {
    // Each call carries its own offset in an OVERLAPPED, so writes never use the handle's file
    // pointer and this version takes no lock.
    while (!data.empty()) {
        // Writes at most 1 GiB a call so the length fits a DWORD.
        DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
        OVERLAPPED at{};
        // The 64-bit offset is split into halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
        at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
        DWORD written = 0;
        // A write of 0 bytes counts as failure so the loop cannot spin.
        if (!WriteFile(file_.get(), data.data(), chunk, &written, &at) || written == 0)
            return false;
        data.remove_prefix(written);
        offset += written;
    }
    return true;
}

Bytes OutputFile::ReadAt(std::uint64_t offset, std::size_t count) const {
    return ReadFileAt(file_, offset, count);
}

std::optional<std::int64_t> OutputFile::Size() const {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file_.get(), &size)) return std::nullopt;
    return size.QuadPart;
}

bool OutputFile::CutTo(std::int64_t size) {
    LARGE_INTEGER end;
    end.QuadPart = size;
    return SetFilePointerEx(file_.get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file_.get());
}

std::optional<FileIdentity> IdentityOf(const Text& path) {
    const UniqueFile file = OpenForLooking(WidePath(path));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
    // The volume serial and the 64-bit file index together identify the file across its names.
    return FileIdentity{
        info.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Converts from the ANSI code page.
Text Utf8PathFromSystem(const Text& path) { return CodePageToUtf8(path, kCodePageAnsi); }

std::optional<std::int64_t> ExistingFileSize(const Text& path) {
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (!GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &info))
        return std::nullopt;
    // A folder reports 0.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
    return (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

CreateResult MakePlainFolder(const Text& path) {
    const std::wstring wide = WidePath(path);
    if (wide.empty()) return CreateResult::Failed;
    if (CreateDirectoryW(wide.c_str(), nullptr)) return CreateResult::Created;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return CreateResult::Failed;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return CreateResult::Failed;
    // A junction or symlinked folder carries the reparse attribute and is refused, not taken as an
    // existing folder.
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)
               ? CreateResult::Exists
               : CreateResult::Refused;
}

std::optional<std::int64_t> FreeSpaceFor(const Text& path) {
    // A bare name lies in the current folder; null would mean the root of its
    // drive, whose free space a mounted folder or a quota does not share.
    const Text folder = FolderOf(path);
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(WidePath(folder.empty() ? Text(".") : folder).c_str(), &available,
                             nullptr, nullptr))
        return std::nullopt;
    const auto most = static_cast<ULONGLONG>(std::numeric_limits<std::int64_t>::max());
    // Caps the caller's available bytes at the int64 maximum.
    return static_cast<std::int64_t>(available.QuadPart > most ? most : available.QuadPart);
}

}  // namespace lunvexa
