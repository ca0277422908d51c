#include <ole2.h>
#include <windows.h>

#include <string>

#include "app/program_setup.h"

namespace lunvexa {

UiThreadComponents::UiThreadComponents() : initialised_(SUCCEEDED(OleInitialize(nullptr))) {}

UiThreadComponents::~UiThreadComponents() {
    if (initialised_) OleUninitialize();
}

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

}  // namespace lunvexa
