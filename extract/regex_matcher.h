// A regular expression run over a text, with its matches kept for reading.
// Matching works on characters; lengths and offsets are GBK bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text.h"

namespace lunvexa {

class RegexMatcher {
  public:
    // False when the pattern is not a valid expression or the search could
    // not run; there are no matches then.
    bool Search(std::string_view pattern, std::string_view text, bool caseSensitive = false,
                bool multiline = true, bool global = true);
    // The pattern of the last search; empty before the first.
    Text GetPattern() const;
    // The searched text with each match replaced. In the replacement "$1" to
    // "$99" stand for groups, "$&" for the match, "$`" and "$'" for the text
    // before and after it, "$$" for "$". Empty when the last search failed.
    Text ReplaceAll(std::string_view replacement) const;
    int MatchCount() const;
    // Indexes count from 1; a match or group that does not exist gives the
    // empty text. offset, when given, receives the 0-based byte offset of the
    // returned text in the searched text, or -1 when there is none.
    Text MatchText(int matchIndex, int* offset = nullptr) const;
    Text SubMatchText(int matchIndex, int subIndex, int* offset = nullptr) const;
    // The number of groups of the first match; 0 without matches.
    int SubMatchCount() const;

  private:
    // Character positions; begin -1 for a group that took no part.
    struct Span {
        std::ptrdiff_t begin = -1;
        std::ptrdiff_t end = -1;
    };
    using Match = std::vector<Span>;

    Text GroupText(int matchIndex, int group, int* offset) const;
    Text SpanText(const Span& span) const;
    Text BytesBetween(std::size_t beginCharacter, std::size_t endCharacter) const;
    Text Substitute(std::string_view replacement, const Match& match) const;

    Text pattern_;
    std::optional<std::vector<Match>> matches_;
    Text searchedText_;
    // Byte offset of each character of searchedText_ and of their end.
    std::vector<std::size_t> byteOffsets_;
};

}  // namespace lunvexa
