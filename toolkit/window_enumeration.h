// The platform's side of the owned message box.
#pragma once

#include <string_view>

#include "foundation/owned_message_box.h"

namespace lunvexa {

// Appends a WindowInfo for every visible top-level window, top first.
void EnumerateTopLevelWindows(VisibleWindowList& list);

// The longest start of text within maxBytes that splits no character.
Text CutText(std::string_view text, std::size_t maxBytes);

}  // namespace lunvexa
