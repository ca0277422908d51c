// Collecting every text between two marks at once, through a regular
// expression with one lazy group.
#pragma once

#include <memory>
#include <optional>

#include "foundation/text.h"

namespace lunvexa {

// Applies each non-empty old/new pair in turn, starting at startPosition and replacing at most
// replaceCount occurrences per pair. Unused pairs default to empty and are skipped.
Text ReplacePairs(std::string_view text, std::optional<int> replaceCount,
                  std::optional<int> startPosition, bool caseSensitive, std::string_view old1,
                  std::string_view new1, std::string_view old2 = {}, std::string_view new2 = {},
                  std::string_view old3 = {}, std::string_view new3 = {},
                  std::string_view old4 = {}, std::string_view new4 = {},
                  std::string_view old5 = {}, std::string_view new5 = {});

Text EscapePatternText(std::string_view text);

// Replaces the contents of results with each text between startMark and endMark and returns their
// count. A maxLength of 0 means no limit. The marks kept are the ones given, not their escaped
// forms.
int RegexExtractAll(std::string_view text, std::string_view startMark, std::string_view endMark,
                    TextArray& results, int maxLength = 0, std::string_view prefix = {},
                    std::string_view suffix = {}, bool keepStartMark = false,
                    bool keepEndMark = false);

}  // namespace lunvexa
