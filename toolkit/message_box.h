// The toolkit's message box, which the process services show through
// PlatformMessageBox (foundation/ui_thread.h).
#pragma once

#include "foundation/services.h"

namespace lunvexa {

// A box with exactly the style given; the platform's button code (IDOK 1 ...
// IDNO 7), 0 when it could not be shown.
int ToolkitBox(const Text& text, const Text& caption, int style, WindowHandle owner);

}  // namespace lunvexa
