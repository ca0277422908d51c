/*
 * Builds on RegexMatcher to gather every text between two marks. The marks are escaped and joined
 * around a lazy group, and the pattern is searched case-insensitively over all lines. Each group
 * is then filtered by length and decorated. ReplacePairs does the escaping by running up to five
 * replacements in turn.
 */
#include "extract/regex_extract.h"

#include <array>

#include "extract/regex_matcher.h"

namespace lunvexa {

Text ReplacePairs(std::string_view text, std::optional<int> replaceCount,
                  std::optional<int> startPosition, bool caseSensitive, std::string_view old1,
                  std::string_view new1, std::string_view old2, std::string_view new2,
                  std::string_view old3, std::string_view new3, std::string_view old4,
                  std::string_view new4, std::string_view old5, std::string_view new5) {
    const std::array<std::pair<std::string_view, std::string_view>, 5> pairs = {
        {{old1, new1}, {old2, new2}, {old3, new3}, {old4, new4}, {old5, new5}}};
    // Both a missing start position and 0 mean the first byte.
    int start = startPosition.value_or(0) == 0 ? 1 : *startPosition;
    Text out(text);
    // Pairs run in order over the result of the one before, so a later pair sees earlier
    // replacements: a→b then b→c turns "abc" into "ccc".
    for (const auto& [oldText, newText] : pairs) {
        if (!oldText.empty())
            out = ReplaceSubtext(out, oldText, newText, start, replaceCount, caseSensitive);
    }
    return out;
}

Text EscapePatternText(std::string_view text) {
    Text out = ReplacePairs(text, {}, {}, false, "?", "\\?", "*", "\\*", "+", "\\+", "[", "\\[",
                            "]", "\\]");
    // The work is split over two calls because each takes five pairs. Backslashes are not escaped,
    // so neither call touches the backslashes the other inserts.
    return ReplacePairs(out, {}, {}, false, "(", "\\(", ")", "\\)", "{", "\\{", "}", "\\}");
}

int RegexExtractAll(std::string_view text, std::string_view startMark, std::string_view endMark,
                    TextArray& results, int maxLength, std::string_view prefix,
                    std::string_view suffix, bool keepStartMark, bool keepEndMark) {
    RegexMatcher matcher;
    // The matcher keeps its own copy of the text, so results may be emptied
    // even when the text is one of its items.
    matcher.Search(ConcatText(EscapePatternText(startMark), "(.*?)", EscapePatternText(endMark)),
                   text);
    Clear(results);
    int count = matcher.MatchCount();
    for (int i = 1; i <= count; ++i) {
        Text group = matcher.SubMatchText(i, 1);
        // A maxLength of -1 drops every group, since any length exceeds it.
        if (maxLength != 0 && TextLength(group) > maxLength) continue;
        group = ConcatText(prefix, group, suffix);
        if (keepStartMark) group = ConcatText(startMark, group);
        // With a length limit the two marks exclude each other.
        if (keepEndMark && (maxLength == 0 || !keepStartMark)) group = ConcatText(group, endMark);
        Append(results, group);
    }
    return Count(results);
}

}  // namespace lunvexa
