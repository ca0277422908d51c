#include <windows.h>

#include "app/console_text.h"
#include "foundation/unique_system_handle.h"

namespace lunvexa {

// A window program has no console of its own: output goes where the caller
// redirected it, else to the console of the command line that started it.
void PrintToConsole(std::string_view text) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    UniqueFile console;
    if (!out || out == INVALID_HANDLE_VALUE) {
        if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
        console.reset(CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
        if (!console) return;
        out = console.get();
    }
    DWORD written = 0;
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace lunvexa
