// The handles of the Win32 window system: device contexts, windows, menus,
// fonts, hooks and the clipboard's global memory.
#pragma once

#include <windows.h>

#include "foundation/unique_handle.h"

namespace lunvexa {

// The screen's device context, lent by GetDC(nullptr).
struct ScreenDcPolicy {
    static HDC Invalid() noexcept { return nullptr; }
    static bool Close(HDC dc) noexcept { return ReleaseDC(nullptr, dc) != 0; }
};
using UniqueScreenDc = UniqueHandle<HDC, ScreenDcPolicy>;

// A device context of our own making (CreateCompatibleDC).
using UniqueMemoryDc = UniquePointer<HDC__, DeleteDC>;
using UniqueWindow = UniquePointer<HWND__, DestroyWindow>;
using UniqueMenu = UniquePointer<HMENU__, DestroyMenu>;
using UniqueFont = UniquePointer<HFONT__, DeleteObject>;
using UniqueHook = UniquePointer<HHOOK__, UnhookWindowsHookEx>;
using UniqueGlobalMemory = UniquePointer<void, GlobalFree>;

}  // namespace lunvexa
