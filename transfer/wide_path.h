// File names for the system's W functions (Windows only).
#pragma once

#include <string>

#include "foundation/text.h"

namespace lunvexa {

// The UTF-16 form of a UTF-8 name; empty for text that is not UTF-8 or is
// longer than any path the system takes.
std::wstring WidePath(const Text& utf8);

}  // namespace lunvexa
