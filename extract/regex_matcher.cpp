/*
 * Runs ECMAScript regular expressions over GBK text by decoding it to one wide character per GBK
 * character and recording where each character's bytes begin. Search keeps its own copy of the
 * text and those offsets, runs on a thread whose stack grows with the text, and stores each match
 * as character spans. Every reader maps the spans back through the offsets to byte substrings and
 * byte offsets. Each Search replaces all earlier state.
 */
#include "extract/regex_matcher.h"

#include <locale>
#include <regex>

#include "extract/large_stack.h"
#include "foundation/encoding.h"

namespace lunvexa {
namespace {

constexpr wchar_t kUnreadable = 0xFFFD;

// The engine recurses once or more for every character a match attempt
// takes in; this covers the deepest attempt over the whole text with room
// to spare.
constexpr std::size_t kBaseStack = 8u << 20;
// For a 1,000-character text the thread gets 8,388,608 + 1,000 × 1,024 = 9,412,608 bytes.
constexpr std::size_t kStackPerCharacter = 1024;

// Character classes and letter case cover ASCII only, the same on every
// build: \w and \d take in no Chinese characters or full-width digits.
struct AsciiClassTraits : std::regex_traits<wchar_t> {
    // basic_regex calls these through its traits type, so hiding the base members is enough. Any
    // character at or above 0x80 belongs to no class.
    bool isctype(wchar_t c, char_class_type type) const {
        return c < 0x80 && std::regex_traits<wchar_t>::isctype(c, type);
    }
    // Only A to Z fold, to lowercase, so full-width letters never match their other case.
    wchar_t translate_nocase(wchar_t c) const { return c >= L'A' && c <= L'Z' ? c + 32 : c; }
};
using Expression = std::basic_regex<wchar_t, AsciiClassTraits>;
using MatchIterator = std::regex_iterator<std::wstring::const_iterator, wchar_t, AsciiClassTraits>;

// These are GBK lead bytes. The byte after a lead byte is taken as its trail without checking its
// range.
bool StartsDoubleByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

struct Characters {
    std::wstring wide;
    std::vector<std::size_t> byteOffsets;
};

std::wstring UnitsOf(const Bytes& utf16) {
    std::wstring units;
    for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
        wchar_t unit = static_cast<wchar_t>(static_cast<unsigned char>(utf16[i]) |
                                            static_cast<unsigned char>(utf16[i + 1]) << 8);
        if (unit == 0) break;
        units.push_back(unit);
    }
    return units;
}

// The text as the expression sees it: one wide character per GBK character,
// up to the first NUL, with the byte offset where each one starts.
Characters Decode(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    Characters out;
    for (std::size_t i = 0; i < text.size();) {
        out.byteOffsets.push_back(i);
        // A lead byte in the last position has no trail and counts as one character. For
        // "\xFF\x81\nb" the offsets are 0, 1, 3, 4: FF is no lead byte, 81 takes the newline with
        // it, and b starts at byte 3.
        i += StartsDoubleByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
    }
    out.byteOffsets.push_back(text.size());
    out.wide = UnitsOf(TextToWide(text, kCodePageGbk));
    std::size_t count = out.byteOffsets.size() - 1;
    if (out.wide.size() == count) return out;
    // Malformed sequences decoded to another number of units than there are
    // characters: decode one character at a time to keep the offsets right.
    out.wide.clear();
    for (std::size_t k = 0; k < count; ++k) {
        std::size_t at = out.byteOffsets[k];
        std::wstring one =
            UnitsOf(TextToWide(text.substr(at, out.byteOffsets[k + 1] - at), kCodePageGbk));
        // Any character that does not come out as exactly one unit becomes kUnreadable, so wide
        // keeps one unit per character.
        out.wide.push_back(one.size() == 1 ? one[0] : kUnreadable);
    }
    return out;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool RegexMatcher::Search(std::string_view pattern, std::string_view text, bool caseSensitive,
                          bool multiline, bool global) {
    // The pattern and text are stored and old matches dropped before anything can fail. After a
    // failed search, GetPattern therefore reports the new pattern and there are no matches.
    pattern_ = Text(pattern);
    matches_.reset();
    searchedText_ = Text(text);
    Characters characters = Decode(text);
    byteOffsets_ = std::move(characters.byteOffsets);
    std::wstring widePattern = Decode(pattern).wide;

    auto flags = std::regex_constants::ECMAScript;
    if (!caseSensitive) flags |= std::regex_constants::icase;
    if (multiline) flags |= std::regex_constants::multiline;
    std::optional<std::vector<Match>> found;
    auto searchAll = [&] {
        try {
            Expression expression;
            // Case folding must not depend on the program's locale.
            expression.imbue(std::locale::classic());
            // imbue leaves a basic_regex matching nothing, so the expression is assigned only
            // after it.
            expression.assign(widePattern, flags);
            const std::wstring& subject = characters.wide;
            std::vector<Match> matches;
            for (MatchIterator it(subject.begin(), subject.end(), expression), end; it != end;
                 ++it) {
                // it->size() is the group count plus one. Groups that took no part keep the
                // default span of -1.
                Match match(it->size());
                for (std::size_t g = 0; g < it->size(); ++g) {
                    if ((*it)[g].matched)
                        match[g] = {it->position(g), it->position(g) + it->length(g)};
                }
                matches.push_back(std::move(match));
                if (!global) break;
            }
            found = std::move(matches);
        } catch (const std::exception&) {
            // An invalid pattern, or a search too large to run: no matches.
        }
    };
    // If no thread can be made, found stays empty and the search reports false, as for an invalid
    // pattern.
    RunWithStack(kBaseStack + characters.wide.size() * kStackPerCharacter, searchAll);
    matches_ = std::move(found);
    return matches_.has_value();
}

Text RegexMatcher::GetPattern() const { return pattern_; }

Text RegexMatcher::ReplaceAll(std::string_view replacement) const {
    if (!matches_) return {};
    Text out;
    std::size_t done = 0;
    for (const Match& match : *matches_) {
        out += BytesBetween(done, static_cast<std::size_t>(match[0].begin));
        out += Substitute(replacement, match);
        done = static_cast<std::size_t>(match[0].end);
    }
    // byteOffsets_.size() - 1 is the character count, so this copies everything after the last
    // match.
    out += BytesBetween(done, byteOffsets_.size() - 1);
    return out;
}

int RegexMatcher::MatchCount() const { return matches_ ? static_cast<int>(matches_->size()) : 0; }

Text RegexMatcher::MatchText(int matchIndex, int* offset) const {
    return GroupText(matchIndex, 0, offset);
}

Text RegexMatcher::SubMatchText(int matchIndex, int subIndex, int* offset) const {
    // Group 0 is the whole match and is read only through MatchText.
    if (subIndex < 1) {
        if (offset) *offset = -1;
        return {};
    }
    return GroupText(matchIndex, subIndex, offset);
}

int RegexMatcher::SubMatchCount() const {
    if (!matches_ || matches_->empty()) return 0;
    return static_cast<int>(matches_->front().size()) - 1;
}

Text RegexMatcher::GroupText(int matchIndex, int group, int* offset) const {
    if (offset) *offset = -1;
    if (matchIndex < 1 || matchIndex > MatchCount()) return {};
    const Match& match = (*matches_)[static_cast<std::size_t>(matchIndex - 1)];
    if (static_cast<std::size_t>(group) >= match.size()) return {};
    const Span& span = match[static_cast<std::size_t>(group)];
    if (span.begin < 0) return {};
    // Span positions count characters. In "中文 1-2" the match begins at character 3, whose byte
    // offset is 5 because each Chinese character takes two bytes.
    if (offset) *offset = static_cast<int>(byteOffsets_[static_cast<std::size_t>(span.begin)]);
    return SpanText(span);
}

Text RegexMatcher::SpanText(const Span& span) const {
    if (span.begin < 0) return {};
    return BytesBetween(static_cast<std::size_t>(span.begin), static_cast<std::size_t>(span.end));
}

Text RegexMatcher::BytesBetween(std::size_t beginCharacter, std::size_t endCharacter) const {
    std::size_t begin = byteOffsets_[beginCharacter];
    return searchedText_.substr(begin, byteOffsets_[endCharacter] - begin);
}

Text RegexMatcher::Substitute(std::string_view replacement, const Match& match) const {
    const std::size_t groups = match.size() - 1;
    Text out;
    for (std::size_t i = 0; i < replacement.size();) {
        char c = replacement[i];
        if (c != '$' || i + 1 == replacement.size()) {
            // A lead byte is copied together with the byte after it, so that byte is never read as
            // "$". A "$" at the very end is copied as it stands.
            bool pair =
                StartsDoubleByte(static_cast<unsigned char>(c)) && i + 1 < replacement.size();
            std::size_t width = pair ? 2 : 1;
            out.append(replacement.substr(i, width));
            i += width;
            continue;
        }
        char next = replacement[i + 1];
        std::size_t used = 2;
        if (next == '$') {
            out += '$';
        } else if (next == '&') {
            out += SpanText(match[0]);
        } else if (next == '`') {
            out += BytesBetween(0, static_cast<std::size_t>(match[0].begin));
        } else if (next == '\'') {
            out += BytesBetween(static_cast<std::size_t>(match[0].end), byteOffsets_.size() - 1);
        } else if (IsDigit(next)) {
            std::size_t number = static_cast<std::size_t>(next - '0');
            // Two digits are used only when they name an existing group: with two groups, "$10" is
            // group 1 followed by a plain 0.
            if (i + 2 < replacement.size() && IsDigit(replacement[i + 2])) {
                std::size_t two = number * 10 + static_cast<std::size_t>(replacement[i + 2] - '0');
                if (two >= 1 && two <= groups) {
                    number = two;
                    used = 3;
                }
            }
            if (number >= 1 && number <= groups) {
                out += SpanText(match[number]);
            } else {
                // An out-of-range number, such as $3 with two groups, or $0, keeps the "$" and
                // lets the digits be copied as text.
                out += '$';
                used = 1;
            }
        } else {
            out += '$';
            used = 1;
        }
        i += used;
    }
    return out;
}

}  // namespace lunvexa
