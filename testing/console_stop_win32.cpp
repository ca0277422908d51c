// Runs a console program in a console of its own and, when a line arrives on
// this program's input, sends that console Ctrl+C, as a user at the keyboard
// does; a line that begins with "k" ends the program at once instead, as a
// crash or a kill does. A test cannot signal a Windows program otherwise: the
// console's events go only to programs attached to it, and the test's own
// pipes are no console. The program's output and error go to this program's
// own, and its exit status is this program's.
//
// console_stop.exe PROGRAM [ARGUMENT]...
#include <windows.h>

#include <cstdio>
#include <string>

#include "foundation/unique_system_handle.h"

namespace {

// The command line of the program and its arguments, each quoted as the
// C runtime reads it back.
std::wstring CommandLineOf(int count, wchar_t** words) {
    std::wstring line;
    for (int i = 0; i < count; ++i) {
        if (i > 0) line += L' ';
        line += L'"';
        std::size_t backslashes = 0;
        for (const wchar_t* c = words[i]; *c; ++c) {
            if (*c == L'\\') {
                ++backslashes;
                continue;
            }
            line.append(*c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
            backslashes = 0;
            line += *c;
        }
        line.append(2 * backslashes, L'\\');
        line += L'"';
    }
    return line;
}

HANDLE Inheritable(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return handle;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: console_stop PROGRAM [ARGUMENT]...\n");
        return 2;
    }
    std::wstring commandLine = CommandLineOf(argc - 1, argv + 1);

    lunvexa::UniqueFile nothing(
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    SetHandleInformation(nothing.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing.get();
    startup.hStdOutput = Inheritable(STD_OUTPUT_HANDLE);
    startup.hStdError = Inheritable(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE,
                        nullptr, nullptr, &startup, &started)) {
        std::fprintf(stderr, "console_stop: the program did not start (error %lu)\n",
                     GetLastError());
        return 2;
    }
    const lunvexa::UniqueKernelHandle process(started.hProcess);
    const lunvexa::UniqueKernelHandle thread(started.hThread);

    char byte = 0;
    DWORD got = 0;
    const bool asked = ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr) && got;
    if (asked && byte == 'k') {
        TerminateProcess(process.get(), 137);
    } else if (asked && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) {
        // Ctrl+C goes to a whole console: this program joins the program's
        // and keeps the event from itself.
        FreeConsole();
        if (!AttachConsole(started.dwProcessId) || !SetConsoleCtrlHandler(nullptr, TRUE) ||
            !GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
            std::fprintf(stderr, "console_stop: the event was not sent (error %lu)\n",
                         GetLastError());
            TerminateProcess(process.get(), 2);
            return 2;
        }
    }
    WaitForSingleObject(process.get(), INFINITE);
    DWORD status = 2;
    GetExitCodeProcess(process.get(), &status);
    return static_cast<int>(status);
}
