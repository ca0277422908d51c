#include <windows.h>

#include <limits>

#include "update/download/output_file.h"
#include "update/download/parts.h"

namespace lunvexa {

OutputFile::~OutputFile() = default;

CreateResult OutputFile::Create(const Text& path, std::int64_t length, bool replace,
                                std::unique_ptr<OutputFile>& out) {
    // Paths are texts in the ANSI code page, hence the A form. Other
    // processes may read and write the file while it downloads, not delete it.
    UniqueFile opened(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, replace ? CREATE_ALWAYS : CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!opened)
        return GetLastError() == ERROR_FILE_EXISTS ? CreateResult::Exists : CreateResult::Failed;
    const HANDLE h = opened.get();
    std::unique_ptr<OutputFile> file(new OutputFile(std::move(opened)));
    LARGE_INTEGER end;
    end.QuadPart = length;
    if (!SetFilePointerEx(h, end, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) {
        file.reset();
        DeleteFileA(path.c_str());
        return CreateResult::Failed;
    }
    out = std::move(file);
    return CreateResult::Created;
}

bool OutputFile::WriteAt(std::int64_t offset, std::string_view data) {
    while (!data.empty()) {
        DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
        at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
        DWORD written = 0;
        if (!WriteFile(file_.get(), data.data(), chunk, &written, &at) || written == 0)
            return false;
        data.remove_prefix(written);
        offset += written;
    }
    return true;
}

std::optional<std::int64_t> ExistingFileSize(const Text& path) {
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &info)) return std::nullopt;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
    return (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

std::optional<std::int64_t> FreeSpaceFor(const Text& path) {
    // A bare name lies in the current folder; null would mean the root of its
    // drive, whose free space a mounted folder or a quota does not share.
    const Text folder = FolderOf(path);
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExA(folder.empty() ? "." : folder.c_str(), &available, nullptr, nullptr))
        return std::nullopt;
    const auto most = static_cast<ULONGLONG>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(available.QuadPart > most ? most : available.QuadPart);
}

}  // namespace lunvexa
