// The small files kept beside a download: read whole within a bound, and
// replaced crash-safe (a new file, flushed, renamed over the old one). A link
// or anything but a plain file at the name is neither followed nor read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/text.h"

namespace lunvexa {

enum class StateRead { Read, Missing, Refused, TooLong, Failed };

StateRead ReadStateFile(const Text& path, std::size_t mostBytes, std::string& bytes);

// False, with why, when the new content could not be put in place; the old
// file is then as it was.
bool ReplaceStateFile(const Text& path, std::string_view bytes, Text& why);

// Removes the name itself (a link, not what it leads to); true when nothing
// is left at it.
bool RemoveStateFile(const Text& path);

}  // namespace lunvexa
