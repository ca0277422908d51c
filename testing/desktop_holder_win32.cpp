// Holds Wine's desktop for as long as its input stays open. Wine starts its
// desktop process for the first program that makes a window and ends it soon
// after the last one; started by a test, that process would keep the test's
// output pipe, and CTest would wait on it while other tests keep windows. The
// test runner starts this first, so the desktop is started with none of a
// test's pipes and lives until the run closes this program's input.
#include <windows.h>

#include <cstdio>

#include "toolkit/unique_ui_handle.h"

int main() {
    // A window never shown is enough to make this program the desktop's user.
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"LunvexaDesktopHolder";
    RegisterClassW(&windowClass);
    lunvexa::UniqueWindow window(CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0,
                                                 nullptr, nullptr, windowClass.hInstance, nullptr));
    if (!window) {
        std::fprintf(stderr, "desktop_holder: no window (error %lu)\n", GetLastError());
        return 1;
    }
    char byte = 0;
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr) && got > 0) {
    }
    return 0;
}
