/*
 * Pulls out the text between a start mark and the next end mark, or the text before a mark, using
 * FindText's 1-based positions. The start mark is found first, the search for the end mark resumes
 * just past it, and LeftText keeps everything before the end mark. A missing mark, or nothing
 * between the marks, gives the empty text.
 */
#include "extract/between_marks.h"

namespace lunvexa {
namespace {

// Stands for a double quote inside a mark.
constexpr std::string_view kQuoteToken = "#引号";

void SubstituteQuoteToken(Text& mark) {
    if (FindText(mark, kQuoteToken) > 0)
        mark = ReplaceSubtext(mark, kQuoteToken, "\"", 1, {}, true);
}

}  // namespace

Text ExtractBetween(std::string_view text, std::string_view startMark, std::string_view endMark) {
    int start = FindText(text, startMark);
    if (start < 1) return {};
    // start is 1-based, so start - 1 plus the mark's size is the 0-based index just past the mark.
    // For {"uk":123,"n":1} and the mark uk": that is 2 + 4 = 6, which leaves 123,"n":1} to search
    // for the end mark.
    std::size_t restAt = static_cast<std::size_t>(start - 1) + startMark.size();
    std::string_view rest = restAt < text.size() ? text.substr(restAt) : std::string_view();
    int end = FindText(rest, endMark);
    if (end <= 1) return {};
    return LeftText(rest, end - 1);
}

Text ExtractBetweenFrom(std::string_view text, Text& startMark, Text& endMark,
                        std::optional<int> startPosition, bool caseSensitive) {
    SubstituteQuoteToken(startMark);
    SubstituteQuoteToken(endMark);
    bool ignoreCase = !caseSensitive;
    int start = FindText(text, startMark, startPosition.value_or(0), ignoreCase);
    if (start < 1) return {};
    // The end mark is searched from the first byte after the start mark.
    std::size_t restAt = static_cast<std::size_t>(start - 1) + startMark.size();
    std::string_view rest = restAt < text.size() ? text.substr(restAt) : std::string_view();
    int end = FindText(rest, endMark, {}, ignoreCase);
    if (end < 1) return {};
    return LeftText(rest, end - 1);
}

Text TextBeforeMark(std::string_view text, std::string_view mark, std::optional<int> startPosition,
                    bool ignoreCase) {
    // A missing, zero or negative start position means the first byte, so -4 searches from 1.
    int from = startPosition && *startPosition > 0 ? *startPosition : 1;
    int at = FindText(text, mark, from, ignoreCase);
    if (at < 1) return {};
    return LeftText(text, at - 1);
}

}  // namespace lunvexa
