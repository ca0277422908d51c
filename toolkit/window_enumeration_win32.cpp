// Window enumeration on Win32: every visible top-level window of the desktop.
#include <windows.h>

#include "toolkit/toolkit_text.h"
#include "toolkit/window_enumeration.h"

namespace lunvexa {
namespace {

// Collects each visible top-level window EnumWindows reports, with its thread and process ids and
// its title and class name in GBK; the caller's list travels through the LPARAM to Collect.
constexpr std::size_t kTitleBuffer = 256;
constexpr std::size_t kClassBuffer = 50;

// Shrinks the string to the count of characters read, empty when reading fails, then cuts the GBK
// form to buffer - 1 bytes: at most 255 for a title.
Text WindowString(HWND window, std::size_t buffer, int (*read)(HWND, LPWSTR, int)) {
    std::wstring text(buffer, L'\0');
    text.resize(static_cast<std::size_t>(read(window, text.data(), static_cast<int>(buffer))));
    return CutText(FromToolkit(text), buffer - 1);
}

int ReadTitle(HWND window, LPWSTR text, int size) { return GetWindowTextW(window, text, size); }
int ReadClass(HWND window, LPWSTR text, int size) { return GetClassNameW(window, text, size); }

BOOL CALLBACK Collect(HWND window, LPARAM list) {
    if (!IsWindowVisible(window)) return TRUE;
    WindowInfo info;
    info.window = window;
    DWORD processId = 0;
    info.threadId = GetWindowThreadProcessId(window, &processId);
    info.processId = processId;
    info.title = WindowString(window, kTitleBuffer, ReadTitle);
    info.className = WindowString(window, kClassBuffer, ReadClass);
    reinterpret_cast<VisibleWindowList*>(list)->push_back(std::move(info));
    // TRUE keeps the enumeration going.
    return TRUE;
}

}  // namespace

void EnumerateTopLevelWindows(VisibleWindowList& list) {
    EnumWindows(Collect, reinterpret_cast<LPARAM>(&list));
}

}  // namespace lunvexa
