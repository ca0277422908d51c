// Breaking a UTF-8 text into lines that fit a width, for toolkits that wrap
// only at spaces: a line with no space in reach breaks between characters.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lunvexa {

// The text's own line breaks (LF or CR LF) are kept; a line wider than
// maxWidth breaks at its last space that fits, or else after the last
// character that fits (at least one character per line). It stops after
// maxLines lines, so that a huge text costs only what is shown of it.
std::vector<std::string> WrapLines(std::string_view utf8, int maxWidth,
                                   const std::function<int(std::string_view)>& widthOf,
                                   std::size_t maxLines = SIZE_MAX);

// The line, shortened by whole characters as far as needed, followed by "…",
// for the last line of a text that was cut.
std::string WithEllipsis(std::string_view line, int maxWidth,
                         const std::function<int(std::string_view)>& widthOf);

}  // namespace lunvexa
