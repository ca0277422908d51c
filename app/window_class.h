// The window classes of the program's own windows on Win32: the button-face
// background and the arrow cursor, registered once per class name.
#pragma once

#include <windows.h>

namespace lunvexa {

struct WindowClassDesign {
    const wchar_t* name;
    WNDPROC procedure;
    HICON icon = nullptr;  // none: the system's default
    HICON smallIcon = nullptr;
};

// True when the class is registered now or was before: a second window of
// the class, or a second dialog, reuses the first registration.
bool RegisterWindowClassOnce(HINSTANCE instance, const WindowClassDesign& design);

}  // namespace lunvexa
