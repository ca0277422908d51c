// The toolkit's side of the owned message box.
#pragma once

#include "foundation/owned_message_box.h"

namespace lunvexa {

// Appends a WindowInfo for every visible top-level window, top first.
void EnumerateTopLevelWindows(VisibleWindowList& list);

}  // namespace lunvexa
