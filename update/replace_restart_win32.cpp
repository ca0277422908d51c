#include <windows.h>

#include <vector>

#include "foundation/services.h"
#include "foundation/unique_system_handle.h"
#include "update/replace_restart.h"
#include "update/update_script.h"

namespace lunvexa {
namespace {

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
        if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE,
                           CREATE_NO_WINDOW | outOfJob, nullptr, nullptr, &startup, &created)) {
            const UniqueKernelHandle process(created.hProcess), thread(created.hThread);
            return true;
        }
    }
    return false;
}

}  // namespace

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
