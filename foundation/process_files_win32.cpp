/*
 * Windows implementations of the process and file helpers. They report the current, executable and
 * temporary folders, switch into the executable's folder, and write, read, size, test and delete
 * files by path. They also start another program. Paths arrive as narrow Text and go to the ANSI
 * entry points, except in EnterProgramFolder, which uses the wide ones. Kernel handles are kept in
 * the UniqueFileHandle and UniqueKernelHandle wrappers rather than closed by hand.
 */
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/file_read_at.h"
#include "foundation/process_files.h"
#include "foundation/unique_system_handle.h"

namespace lunvexa {
namespace {

// Clamps the mode to 1..6 and indexes the table with mode - 1. So 0 or a negative mode gives
// SW_HIDE, and 9 gives SW_SHOWMINNOACTIVE.
WORD ShowCommand(int windowMode) {
    static constexpr WORD kCommands[] = {SW_HIDE,          SW_SHOWNORMAL,     SW_SHOWMINIMIZED,
                                         SW_SHOWMAXIMIZED, SW_SHOWNOACTIVATE, SW_SHOWMINNOACTIVE};
    const int mode = windowMode < 1 ? 1 : windowMode > 6 ? 6 : windowMode;
    return kCommands[mode - 1];
}

}  // namespace

Text CurrentDirectory() {
    // Called with no buffer, this returns the length needed including the terminating NUL; 0 means
    // failure.
    const DWORD size = GetCurrentDirectoryA(0, nullptr);
    if (size == 0) return {};
    std::vector<char> buffer(size + 1);
    const DWORD n = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
    // A result at or beyond the buffer size means the path no longer fit, having changed between
    // the two calls, so empty text is returned rather than a cut path.
    if (n == 0 || n >= buffer.size()) return {};
    return Text(buffer.data(), n);
}

Text ExecutablePath() {
    std::vector<char> buffer(MAX_PATH);
    // A result equal to the buffer size means the path was cut off, so the buffer doubles and the
    // call repeats until the path and its NUL fit.
    while (true) {
        const DWORD n =
            GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            return Text(buffer.data(), n);
        }
        buffer.resize(buffer.size() * 2);
    }
}

// By the wide name: a folder outside the ANSI code page is entered too.
bool EnterProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return false;
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const auto slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return false;
    path.resize(slash == 2 && path[1] == L':' ? 3 : slash);  // "C:\" keeps its backslash
    return SetCurrentDirectoryW(path.c_str()) != FALSE;
}

Text TempFolderPath() {
    char buffer[MAX_PATH + 2];
    // On success the count excludes the NUL. When the buffer is too small the count is the size
    // needed instead, hence the n >= size test below.
    const DWORD n = GetTempPathA(sizeof buffer, buffer);
    if (n == 0 || n >= sizeof buffer) return {};
    Text folder(buffer, n);
    // The folder always ends in a backslash so that a file name can be appended directly.
    if (folder.back() != '\\') folder += '\\';
    return folder;
}

bool WriteFileBytes(const Text& path, const Bytes& bytes) {
    if (path.empty()) return false;
    // CREATE_ALWAYS truncates an existing file, and share mode 0 keeps other handles from opening
    // it while it is written.
    UniqueFileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    for (std::size_t written = 0; written < bytes.size();) {
        DWORD n = 0;
        // Each write passes at most 1 MiB, so the count always fits a DWORD; a 3 MiB body takes
        // three calls.
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1 << 20));
        // A call that reports no bytes written ends the loop with failure instead of repeating
        // forever.
        if (!WriteFile(file.get(), bytes.data() + written, chunk, &n, nullptr) || n == 0)
            return false;
        written += n;
    }
    // The result is what file.close() reports, so a failing close fails the whole write.
    return file.close();
}

bool RunProgram(const Text& commandLine, bool wait, int windowMode) {
    // CreateProcessA may write into its command line, so it gets this writable NUL-terminated copy
    // and not the Text's own buffer.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    // STARTF_USESHOWWINDOW makes the child take wShowWindow as its first show command.
    startup.wShowWindow = ShowCommand(windowMode);
    PROCESS_INFORMATION created{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &created))
        return false;
    // Both handles that CreateProcessA returns are owned by these wrappers from here on, whether
    // or not the caller waits.
    const UniqueKernelHandle process(created.hProcess), thread(created.hThread);
    // The result of either wait is ignored: true only means the process was created. Without wait,
    // the call returns once the child is idle for input or after 1000 ms.
    if (wait)
        WaitForSingleObject(process.get(), INFINITE);
    else
        WaitForInputIdle(process.get(), 1000);
    return true;
}

bool FileExists(const Text& path) {
    // Any readable attributes count, so a directory exists here as well.
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A folder's access list is only known for sure by writing into it; the
// update's own claim of its file finds out instead.
bool FolderRefusesWrites(const Text&) { return false; }

bool RemoveFile(const Text& path) { return DeleteFileA(path.c_str()) != 0; }

// Returns nullopt both for a missing path and for a directory; otherwise the two 32-bit halves are
// joined into one 64-bit size.
std::optional<std::int64_t> FileSize(const Text& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return std::nullopt;
    return static_cast<std::int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

Bytes ReadFileAt(const Text& path, std::uint64_t offset, std::size_t count) {
    // Read and write sharing lets the file be read while another handle has it open for writing. A
    // file that cannot be opened yields empty Bytes.
    const UniqueFileHandle file(CreateFileA(path.c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file ? ReadFileAt(file, offset, count) : Bytes();
}

}  // namespace lunvexa
