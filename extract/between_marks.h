// Picking one text out of a larger one by the marks around it.
#pragma once

#include <optional>

#include "foundation/text.h"

namespace lunvexa {

Text ExtractBetween(std::string_view text, std::string_view startMark, std::string_view endMark);
// The token "#引号" in a mark stands for a double quote; the substituted marks
// are written back.
Text ExtractBetweenFrom(std::string_view text, Text& startMark, Text& endMark,
                        std::optional<int> startPosition = {}, bool caseSensitive = false);
Text TextBeforeMark(std::string_view text, std::string_view mark,
                    std::optional<int> startPosition = {}, bool ignoreCase = false);

}  // namespace lunvexa
