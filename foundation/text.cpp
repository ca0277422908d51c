/*
 * Implements the Text helpers on std::string_view, treating every byte of 0x80 or above as the
 * lead of a two-byte character. As a result, searches, trimming and case changes never split or
 * alter a second byte. Positions taken and returned are 1-based, while offsets inside are 0-based.
 * FindFrom, which uses ByteScanner for the first byte and SameAt for the rest, is the search
 * behind both FindText and ReplaceSubtext. Case folding covers ASCII letters only.
 */
#include "foundation/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lunvexa {
namespace {

unsigned char Byte(std::string_view t, std::size_t i) { return static_cast<unsigned char>(t[i]); }

// Width of the character that starts at i: two for a lead byte that has a
// byte after it, otherwise one.
std::size_t CharWidth(std::string_view t, std::size_t i) {
    // A lead byte in the last position counts as one byte, so no step ever runs past the end.
    return IsLeadByte(Byte(t, i)) && i + 1 < t.size() ? 2 : 1;
}

unsigned char FoldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

bool SameAt(std::string_view t, std::size_t at, std::string_view sub, bool ignoreCase) {
    // The caller keeps at + sub.size() within t; neither branch checks it.
    if (!ignoreCase) return std::memcmp(t.data() + at, sub.data(), sub.size()) == 0;
    for (std::size_t k = 0; k < sub.size(); ++k)
        if (FoldAscii(Byte(t, at + k)) != FoldAscii(Byte(sub, k))) return false;
    return true;
}

// Finds the next byte equal to c (or, folded, to either case of it) at or
// after a position. Each case is searched with memchr and its last answer
// kept, so a scan over the whole text stays linear.
class ByteScanner {
  public:
    ByteScanner(std::string_view t, unsigned char c, bool ignoreCase) : t_(t) {
        // c | 0x20 lower-cases an ASCII letter, so letter is true for both cases. wanted_[1] holds
        // the other case, for example 'a' for 'A'.
        bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
        wanted_[0] = static_cast<char>(c);
        wanted_[1] = static_cast<char>(c ^ 0x20);
        // Only a letter with ignoreCase searches both bytes; otherwise wanted_[1] is never read.
        cases_ = ignoreCase && letter ? 2 : 1;
    }

    // npos when there is none up to and including last.
    std::size_t Next(std::size_t from, std::size_t last) {
        std::size_t best = std::string_view::npos;
        for (int k = 0; k < cases_; ++k) {
            // A kept hit is reused while it is still at or after from. kNever means there is none
            // up to last, and since callers pass the same last to a scanner, that case is never
            // searched again.
            if (found_[k] == std::string_view::npos || found_[k] < from) {
                auto* hit = static_cast<const char*>(
                    std::memchr(t_.data() + from, wanted_[k], last - from + 1));
                found_[k] = hit ? static_cast<std::size_t>(hit - t_.data()) : kNever;
            }
            if (found_[k] != kNever) best = std::min(best, found_[k]);
        }
        return best;
    }

  private:
    // Differs from npos, which marks a case not yet searched.
    static constexpr std::size_t kNever = std::string_view::npos - 1;
    std::string_view t_;
    char wanted_[2] = {};
    int cases_ = 1;
    std::size_t found_[2] = {std::string_view::npos, std::string_view::npos};
};

// Offset of the first match of sub in t at or after s, stepping by
// characters from s; npos when none.
std::size_t FindFrom(std::string_view t, std::string_view sub, std::size_t s, bool ignoreCase) {
    if (sub.size() > t.size()) return std::string_view::npos;
    // The last offset a match can start at; a hit after it could not hold sub.
    const std::size_t last = t.size() - sub.size();
    ByteScanner scanner(t, Byte(sub, 0), ignoreCase);
    std::size_t i = s;
    while (i <= last) {
        const std::size_t h = scanner.Next(i, last);
        if (h == std::string_view::npos) return h;
        // The byte after any byte below 0x80 starts a character, so only the
        // run of high bytes right before the hit decides whether it sits on a
        // trail byte: an odd run means it does.
        std::size_t run = 0;
        while (h - run > i && IsLeadByte(Byte(t, h - run - 1))) ++run;
        // Example: a hit with one high byte before it lies on a trail byte, and the search resumes
        // at h + 1. With two high bytes before it, those form one character and h starts its own.
        if (run % 2 == 1) {
            i = h + 1;
            continue;
        }
        if (SameAt(t, h, sub, ignoreCase)) return h;
        // After a failed try, the search moves past the whole character at h: two bytes when it is
        // a lead byte.
        i = h + (IsLeadByte(Byte(t, h)) ? 2 : 1);
    }
    return std::string_view::npos;
}

bool IsSpaceAt(std::string_view t, std::size_t i) {
    if (t[i] == ' ') return true;
    return Byte(t, i) == 0xA1 && i + 1 < t.size() && Byte(t, i + 1) == 0xA1;
}

template <typename Map>
Text MapAsciiLetters(std::string_view t, Map map) {
    Text out(t);
    // Stepping by CharWidth means only the first byte of each character is mapped; a second byte
    // in the A-Z range stays as it is.
    for (std::size_t i = 0; i < out.size(); i += CharWidth(out, i))
        out[i] = static_cast<char>(map(static_cast<unsigned char>(out[i])));
    return out;
}

}  // namespace

int TextLength(std::string_view t) { return static_cast<int>(t.size()); }

Text LeftText(std::string_view t, int n) {
    if (n <= 0) return {};
    // substr clamps, so an n beyond the length returns the whole text.
    return Text(t.substr(0, static_cast<std::size_t>(n)));
}

Text RightText(std::string_view t, int n) {
    if (n <= 0) return {};
    std::size_t k = std::min(static_cast<std::size_t>(n), t.size());
    return Text(t.substr(t.size() - k));
}

Text MidText(std::string_view t, int start, int n) {
    // start is 1-based: MidText of abcdef from 2 for 3 gives bcd, and a count past the end is
    // clamped.
    if (start < 1 || static_cast<std::size_t>(start) > t.size() || n <= 0) return {};
    return Text(t.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(n)));
}

int FindText(std::string_view t, std::string_view sub, std::optional<int> start, bool ignoreCase) {
    // A start of 0 or below is treated as 1. Example: FindText of abcabc for c from 4 searches
    // from offset 3, finds offset 5 and returns 6.
    std::size_t s = start ? static_cast<std::size_t>(std::max(*start - 1, 0)) : 0;
    // An empty sub matches at position 1 whenever the start lies inside the text, whatever the
    // start was.
    if (sub.empty()) return s < t.size() ? 1 : -1;
    if (s >= t.size()) return -1;
    std::size_t at = FindFrom(t, sub, s, ignoreCase);
    return at == std::string_view::npos ? -1 : static_cast<int>(at) + 1;
}

Text ReplaceSubtext(std::string_view t, std::string_view oldText, std::string_view newText,
                    std::optional<int> start, std::optional<int> count, bool caseSensitive) {
    if (t.empty() || oldText.empty()) return Text(t);
    std::size_t s = start ? static_cast<std::size_t>(std::max(*start - 1, 0)) : 0;
    if (s >= t.size() || (count && *count == 0)) return Text(t);
    // -1 means no limit, so a negative count replaces every match, like an omitted one.
    long long limit = count && *count > 0 ? *count : -1;

    // Bytes before start are copied unchanged. The search resumes after each replacement, so
    // inserted text is never searched again.
    Text out(t.substr(0, s));
    out.reserve(t.size());
    std::size_t i = s;
    while (limit != 0) {
        std::size_t at = FindFrom(t, oldText, i, !caseSensitive);
        if (at == std::string_view::npos) break;
        out.append(t.substr(i, at - i));
        out.append(newText);
        i = at + oldText.size();
        if (limit > 0) --limit;
    }
    out.append(t.substr(i));
    return out;
}

Text ReplaceAt(std::string_view t, int start, int n, std::string_view replacement) {
    // Example: hello with start 2 and n 10 gives p 1 and removed 4 (clamped to the rest), so the
    // result is h followed by the replacement.
    long long p = std::clamp<long long>(static_cast<long long>(start) - 1, 0, t.size());
    long long removed = std::min<long long>(std::max(n, 0), static_cast<long long>(t.size()) - p);
    Text out(t.substr(0, static_cast<std::size_t>(p)));
    out.append(replacement);
    out.append(t.substr(static_cast<std::size_t>(p + removed)));
    return out;
}

// Both the ASCII space and the byte pair 0xA1 0xA1 count as space, at either end.
Text TrimBoth(std::string_view t) {
    std::size_t b = 0;
    while (b < t.size() && IsSpaceAt(t, b)) b += t[b] == ' ' ? 1 : 2;
    // The trailing run is counted by characters: walk forward and remember
    // where the last non-space character ended.
    std::size_t end = b;
    for (std::size_t i = b; i < t.size();) {
        bool space = IsSpaceAt(t, i);
        // A space pair advances by two; any other character advances by its width.
        i += space && t[i] != ' ' ? 2 : CharWidth(t, i);
        if (!space) end = i;
    }
    return Text(t.substr(b, end - b));
}

Text RemoveAllSpaces(std::string_view t) {
    Text out;
    out.reserve(t.size());
    for (std::size_t i = 0; i < t.size();) {
        if (IsSpaceAt(t, i)) {
            i += t[i] == ' ' ? 1 : 2;
            continue;
        }
        std::size_t w = CharWidth(t, i);
        out.append(t.substr(i, w));
        i += w;
    }
    return out;
}

Text ToUpper(std::string_view t) {
    return MapAsciiLetters(t, [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
}

Text ToLower(std::string_view t) {
    return MapAsciiLetters(t, [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
}

int CompareText(std::string_view a, std::string_view b, bool caseSensitive) {
    // Byte order with the lead byte first is the order of double-byte units;
    // case folding touches only single-byte characters.
    auto folded = [caseSensitive](std::string_view t) {
        return caseSensitive ? Text(t) : MapAsciiLetters(t, FoldAscii);
    };
    Text x = folded(a), y = folded(b);
    int r = std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()));
    if (r != 0) return r < 0 ? -1 : 1;
    // When one text is a prefix of the other, the shorter one orders first.
    return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); i += CharWidth(prefix, i)) {
        // Widths are taken from the prefix, and a double-byte character there must match both
        // bytes exactly.
        if (CharWidth(prefix, i) == 2) {
            if (text[i] != prefix[i] || text[i + 1] != prefix[i + 1]) return false;
        } else if (FoldAscii(Byte(text, i)) != FoldAscii(Byte(prefix, i))) {
            return false;
        }
    }
    return true;
}

Text BlankText(int n) { return n < 1 ? Text() : Text(static_cast<std::size_t>(n), ' '); }

Text CharFromCode(int code) {
    // Codes 1 to 255 give one byte; 0, negatives and larger codes give empty text.
    if (code <= 0 || code > 255) return {};
    return Text(1, static_cast<char>(code));
}

Text NumberToText(long long n) { return std::to_string(n); }

Text BoolToText(bool b) { return b ? "真" : "假"; }

double TextToNumber(std::string_view t) {
    std::string ascii;
    ascii.reserve(t.size());
    for (std::size_t i = 0; i < t.size();) {
        std::size_t w = CharWidth(t, i);
        if (w == 2) {
            unsigned char lead = Byte(t, i), trail = Byte(t, i + 1);
            // Pairs with lead 0xA3 become the single byte trail - 0x80, and three kinds of 0xA1
            // pair become space, ~ or *. Any other pair is kept as two high bytes, which ends the
            // digits there.
            if (lead == 0xA3 && trail >= 0xA1) {
                ascii.push_back(static_cast<char>(trail - 0x80));
            } else if (lead == 0xA1 && trail == 0xA1) {
                ascii.push_back(' ');
            } else if (lead == 0xA1 && trail == 0xAB) {
                ascii.push_back('~');
            } else if (lead == 0xA1 && (trail == 0xEE || trail == 0xEF)) {
                ascii.push_back('*');
            } else {
                ascii.append(t.substr(i, 2));
            }
        } else {
            ascii.push_back(t[i]);
        }
        i += w;
    }
    // Only a plain decimal number is read: no hexadecimal, no infinity or NaN.
    std::size_t i = 0;
    while (i < ascii.size() && std::strchr(" \t\n\v\f\r", ascii[i]) && ascii[i]) ++i;
    // b marks where the number starts, after leading white space.
    std::size_t b = i;
    auto digits = [&] {
        std::size_t k = i;
        while (i < ascii.size() && ascii[i] >= '0' && ascii[i] <= '9') ++i;
        return i - k;
    };
    if (i < ascii.size() && (ascii[i] == '+' || ascii[i] == '-')) ++i;
    std::size_t mantissa = digits();
    if (i < ascii.size() && ascii[i] == '.') {
        ++i;
        mantissa += digits();
    }
    // No digit before or after the point reads as 0, so . and - both give 0.
    if (mantissa == 0) return 0;
    if (i < ascii.size() && (ascii[i] == 'e' || ascii[i] == 'E')) {
        std::size_t mark = i++;
        if (i < ascii.size() && (ascii[i] == '+' || ascii[i] == '-')) ++i;
        // An exponent mark without digits is dropped, so 12e+ reads as 12.
        if (digits() == 0) i = mark;
    }
    std::string number = ascii.substr(b, i - b);
    // strtod gets only the span checked above, so hex, inf and nan never reach it.
    return std::strtod(number.c_str(), nullptr);
}

int BytesLength(std::string_view b) { return static_cast<int>(b.size()); }

// Bytes and Text share one representation, so LeftText's rules apply unchanged.
Bytes LeftBytes(std::string_view b, int n) { return LeftText(b, n); }

Bytes BlankBytes(int n) { return n < 1 ? Bytes() : Bytes(static_cast<std::size_t>(n), '\0'); }

Bytes ToBytes(std::string_view t) { return Bytes(t); }

// The text ends at the first NUL, so ab, NUL, c gives ab. Without a NUL, find returns npos and the
// whole value is kept.
Text ToText(std::string_view b) { return Text(b.substr(0, b.find('\0'))); }

}  // namespace lunvexa
