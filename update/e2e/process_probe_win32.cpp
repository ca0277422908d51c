// Watches, from inside Wine, how the program hands over to its replace
// script: it holds the downloaded file open, as a virus scanner may, so that
// the script keeps trying and can be seen; waits for the program to end; and
// prints the processes started since the program, with their parents.
//
// Usage: update_process_probe PROGRAM_FILE_NAME HELD_FILE
// Prints "ready PID" once it holds the file, then, after the program has ended,
// "program PID CREATED ENDED", one "child PID CREATED NAME" line per process
// the program started meanwhile (even one that has ended since), and one
// "process PID PARENT CREATED NAME" line per process running then that was
// started after the program (times in 100 ns ticks); exit code 0, or 2..5 for
// a step that failed.
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/unique_system_handle.h"

namespace {

using lunvexa::UniqueFileHandle;
using lunvexa::UniqueKernelHandle;

struct Process {
    DWORD id = 0;
    DWORD parent = 0;
    std::wstring name;
};

// A process kept open so that its times can be read after it has ended.
struct Child {
    DWORD id = 0;
    std::wstring name;
    UniqueKernelHandle handle;
};

std::vector<Process> Processes() {
    std::vector<Process> found;
    const UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry))
        found.push_back({entry.th32ProcessID, entry.th32ParentProcessID, entry.szExeFile});
    return found;
}

std::uint64_t Ticks(const FILETIME& t) {
    return std::uint64_t{t.dwHighDateTime} << 32 | t.dwLowDateTime;
}

// Creation and end of a process; zero where unknown.
struct Times {
    std::uint64_t created = 0;
    std::uint64_t ended = 0;
};

Times TimesOf(HANDLE process) {
    FILETIME created{}, ended{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &ended, &kernel, &user)) return {};
    return {Ticks(created), Ticks(ended)};
}

Times TimesOf(DWORD id) {
    const UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    return process ? TimesOf(process.get()) : Times{};
}

void Print(const std::string& line) {
    const std::string bytes = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
              &written, nullptr);
}

std::string Utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    return bytes;
}

bool AnyChildOf(const std::vector<Process>& processes, DWORD parent, const wchar_t* name) {
    for (const Process& p : processes)
        if (p.parent == parent && lstrcmpiW(p.name.c_str(), name) == 0) return true;
    return false;
}

void KeepNewChildren(DWORD parent, std::vector<Child>& children) {
    for (const Process& p : Processes()) {
        if (p.parent != parent) continue;
        bool known = false;
        for (Child& c : children) {
            if (c.id != p.id) continue;
            known = true;
            // A process only just created may not show its name yet.
            if (c.name.empty()) c.name = p.name;
        }
        if (!known)
            children.push_back(
                {p.id, p.name,
                 UniqueKernelHandle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, p.id))});
    }
}

bool AnyStartedSince(const std::vector<Process>& processes, std::uint64_t since,
                     const wchar_t* name) {
    for (const Process& p : processes)
        if (lstrcmpiW(p.name.c_str(), name) == 0 && TimesOf(p.id).created >= since) return true;
    return false;
}

}  // namespace

int main() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr || count != 3) return 2;
    const std::wstring programName = arguments[1], heldPath = arguments[2];
    LocalFree(arguments);

    DWORD programId = 0;
    for (const Process& p : Processes())
        if (lstrcmpiW(p.name.c_str(), programName.c_str()) == 0) programId = p.id;
    const UniqueKernelHandle program(
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, programId));
    if (programId == 0 || !program) return 3;
    const UniqueFileHandle held(CreateFileW(heldPath.c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!held) return 4;
    Print("ready " + std::to_string(programId));

    // Polled closely: the program's own children may live for moments only.
    std::vector<Child> children;
    const ULONGLONG deadline = GetTickCount64() + 120000;
    while (WaitForSingleObject(program.get(), 2) == WAIT_TIMEOUT) {
        if (GetTickCount64() > deadline) return 5;
        KeepNewChildren(programId, children);
    }
    KeepNewChildren(programId, children);
    const Times programTimes = TimesOf(program.get());
    // The script is running by now, or about to: it cannot move the held
    // file. A go-between that starts it may take a moment to leave.
    std::vector<Process> processes = Processes();
    for (int i = 0; i < 200; ++i) {
        if (AnyStartedSince(processes, programTimes.created, L"cmd.exe") &&
            !AnyChildOf(processes, programId, L"cmd.exe"))
            break;
        Sleep(50);
        processes = Processes();
    }
    Print("program " + std::to_string(programId) + " " + std::to_string(programTimes.created) +
          " " + std::to_string(programTimes.ended));
    for (const Child& c : children) {
        const Times times = c.handle ? TimesOf(c.handle.get()) : Times{};
        Print("child " + std::to_string(c.id) + " " + std::to_string(times.created) + " " +
              Utf8(c.name));
    }
    for (const Process& p : processes) {
        const Times times = TimesOf(p.id);
        if (times.created < programTimes.created || p.id == GetCurrentProcessId()) continue;
        Print("process " + std::to_string(p.id) + " " + std::to_string(p.parent) + " " +
              std::to_string(times.created) + " " + Utf8(p.name));
    }
    return 0;
}
