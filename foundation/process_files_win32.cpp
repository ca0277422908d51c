#include <windows.h>

#include <algorithm>
#include <vector>

#include "foundation/services.h"
#include "foundation/unique_handle.h"
#include "update/replace_restart.h"
#include "update/update_script.h"

namespace lunvexa {
namespace {

WORD ShowCommand(int windowMode) {
    static constexpr WORD kCommands[] = {SW_HIDE,           SW_SHOWNORMAL,     SW_SHOWMINIMIZED,
                                         SW_SHOWMAXIMIZED,  SW_SHOWNOACTIVATE, SW_SHOWMINNOACTIVE};
    const int mode = windowMode < 1 ? 1 : windowMode > 6 ? 6 : windowMode;
    return kCommands[mode - 1];
}

// The command interpreter of the system, by its full path: a bare name would
// be looked for in the program's folder first.
Text CommandInterpreter() {
    char folder[MAX_PATH];
    const UINT n = GetSystemDirectoryA(folder, sizeof folder);
    if (n == 0 || n >= sizeof folder) return {};
    return InFolder(Text(folder, n), "cmd.exe", '\\');
}

// Starts the script through a go-between interpreter that starts it in the
// same hidden console and ends at once: the script is then no child of the
// program, and ending the program's process tree does not end it. Out of the
// program's job too where the job allows that.
bool StartScriptOnItsOwn(const Text& script) {
    const Text interpreter = CommandInterpreter();
    if (interpreter.empty()) return false;
    const Text quoted = ConcatText("\"", interpreter, "\"");
    // /c keeps the quotes inside a pair that it strips.
    const Text commandLine =
        ConcatText(quoted, " /d /c start \"\" /b ", quoted, " /d /c \"\"", script, "\"\"");
    for (const DWORD outOfJob : {DWORD{CREATE_BREAKAWAY_FROM_JOB}, DWORD{0}}) {
        std::vector<char> line(commandLine.begin(), commandLine.end());
        line.push_back('\0');
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        PROCESS_INFORMATION created{};
        if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW | outOfJob, nullptr,
                           nullptr, &startup, &created)) {
            const UniqueKernelHandle process(created.hProcess), thread(created.hThread);
            return true;
        }
    }
    return false;
}

}  // namespace

Text CurrentDirectory() {
    const DWORD size = GetCurrentDirectoryA(0, nullptr);
    if (size == 0) return {};
    std::vector<char> buffer(size + 1);
    const DWORD n = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0 || n >= buffer.size()) return {};
    return Text(buffer.data(), n);
}

Text ExecutableName() {
    std::vector<char> buffer(MAX_PATH);
    while (true) {
        const DWORD n = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            const Text path(buffer.data(), n);
            const std::size_t separator = LastSeparator(path, '\\');
            return separator == Text::npos ? path : path.substr(separator + 1);
        }
        buffer.resize(buffer.size() * 2);
    }
}

Text TempFolderPath() {
    char buffer[MAX_PATH + 2];
    const DWORD n = GetTempPathA(sizeof buffer, buffer);
    if (n == 0 || n >= sizeof buffer) return {};
    Text folder(buffer, n);
    if (folder.back() != '\\') folder += '\\';
    return folder;
}

bool WriteFileBytes(const Text& path, const Bytes& bytes) {
    if (path.empty()) return false;
    UniqueFileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    for (std::size_t written = 0; written < bytes.size();) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1 << 20));
        if (!WriteFile(file.get(), bytes.data() + written, chunk, &n, nullptr) || n == 0) return false;
        written += n;
    }
    return file.close();
}

bool RunProgram(const Text& commandLine, bool wait, int windowMode) {
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = ShowCommand(windowMode);
    PROCESS_INFORMATION created{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &created))
        return false;
    const UniqueKernelHandle process(created.hProcess), thread(created.hThread);
    if (wait)
        WaitForSingleObject(process.get(), INFINITE);
    else
        WaitForInputIdle(process.get(), 1000);
    return true;
}

bool FileExists(const Text& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool RemoveFile(const Text& path) { return DeleteFileA(path.c_str()) != 0; }

std::optional<std::int64_t> FileSize(const Text& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return std::nullopt;
    return static_cast<std::int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

Bytes ReadFileStart(const Text& path, std::size_t count) { return ReadFileAt(path, 0, count); }

Bytes ReadFileAt(const Text& path, std::uint64_t offset, std::size_t count) {
    const UniqueFileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {};
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (offset > static_cast<std::uint64_t>(INT64_MAX) || !SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN))
        return {};
    Bytes bytes(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count - got, 1 << 20));
        if (!ReadFile(file.get(), bytes.data() + got, chunk, &n, nullptr)) return {};
        if (n == 0) break;
        got += n;
    }
    bytes.resize(got);
    return bytes;
}

FileBytesAt FileReader(const Text& path) {
    return [path](std::uint64_t offset, std::size_t count) { return ReadFileAt(path, offset, count); };
}

Text SetDownloadAside(const Text&) { return "UP.tmp"; }

void ReplaceAndRestart() {
    const Text folder = TempFolderPath();
    if (folder.empty()) EndProgram(0);
    const Text script = ConcatText(folder, "1.bat");
    WriteFileBytes(script, ToBytes(WindowsUpdateScript(CurrentDirectory(), ExecutableName())));
    StartScriptOnItsOwn(script);
    EndProgram(0);
}

}  // namespace lunvexa
