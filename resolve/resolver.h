// From the address of a share page to the real download address of its file.
#pragma once

#include "foundation/text.h"

namespace lunvexa {

// The empty text when any step failed.
Text ResolveShareLink(const Text& shareAddress);

}  // namespace lunvexa
