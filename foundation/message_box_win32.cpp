/*
 * Shows the box with MessageBoxW, converting both texts to the toolkit's wide form.
 */
#include <windows.h>

#include "foundation/toolkit_text.h"
#include "foundation/ui_thread.h"

namespace lunvexa {

int PlatformMessageBox(const Text& text, const Text& caption, int style, WindowHandle owner) {
    HWND window = static_cast<HWND>(owner);
    // A handle that no longer names a window is dropped, leaving the box unowned.
    if (window && !IsWindow(window)) window = nullptr;
    return MessageBoxW(window, ToToolkit(text).c_str(), ToToolkit(caption).c_str(),
                       static_cast<UINT>(style));
}

}  // namespace lunvexa
