/*
 * Turns a name from a server or from an address into a single path segment that the local system
 * can create. The text is decoded into code points, and each unfit code point becomes '_'. Leading
 * dots and blanks are then trimmed, and under Windows rules a device name gets a '_' in front. A
 * name longer than kMostNameBytes is cut back while its extension is kept, and the result is
 * encoded as UTF-8 again. FileNameFromAddress and SafeFolders only pick out segments and pass each
 * one through SafeFileName.
 */
#include "command_line/file_names.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace lunvexa {
namespace {

// kBad lies above 0x10FFFF, so no valid code point equals it; Unfit turns it into '_'.
constexpr char32_t kBad = 0xFFFFFFFF;

// Code points of UTF-8 text; a byte that starts no valid sequence is kBad.
std::vector<char32_t> CodePoints(std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte sets the count of trail bytes; 0x80..0xC1 and 0xF5..0xFF start no sequence
        // and give -1.
        int trail = c < 0x80                 ? 0
                    : c >= 0xC2 && c <= 0xDF ? 1
                    : c >= 0xE0 && c <= 0xEF ? 2
                    : c >= 0xF0 && c <= 0xF4 ? 3
                                             : -1;
        char32_t cp = trail == 0 ? c : trail == 1 ? c & 0x1F : trail == 2 ? c & 0x0F : c & 0x07;
        // All trail bytes must lie inside s: i + trail < size.
        bool ok = trail >= 0 && i + static_cast<std::size_t>(trail) < s.size();
        for (int k = 1; ok && k <= trail; ++k) {
            const auto t = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((t & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (t & 0x3F);
        }
        // Overlong forms, surrogates and values above 0x10FFFF are refused; e.g. E0 80 80 decodes
        // to 0, which is below 0x800.
        static constexpr std::array<char32_t, 4> kLeast{0, 0x80, 0x800, 0x10000};
        if (ok && (cp < kLeast[static_cast<std::size_t>(trail)] || cp > 0x10FFFF ||
                   (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        out.push_back(ok ? cp : kBad);
        // On failure only one byte is used up, so the next byte is decoded afresh: "\xE4A" gives
        // kBad and then 'A'.
        i += ok ? static_cast<std::size_t>(trail) + 1 : 1;
    }
    return out;
}

void AppendUtf8(Text& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// This must agree with AppendUtf8 byte for byte, or the length cut in SafeFileName would miss its
// bound.
std::size_t Utf8Length(char32_t cp) {
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Characters that would let a name climb out of its folder, move the
// terminal's cursor, or read in another order than it is written.
bool Unfit(char32_t cp, NameRules rules) {
    // Under both rules: kBad, C0 controls, DEL with the C1 range up to 0x9F, and both slashes.
    if (cp == kBad || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == '/' || cp == '\\')
        return true;
    // These are Unicode's bidirectional marks, embeddings, overrides and isolates.
    if (cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
        (cp >= 0x2066 && cp <= 0x2069))
        return true;
    if (rules == NameRules::Windows) {
        static constexpr std::u32string_view kWindowsReserved = U"<>:\"|?*";
        return kWindowsReserved.find(cp) != std::u32string_view::npos;
    }
    return false;
}

// Only ASCII letters change case; full-width ones are first narrowed by Narrow.
char32_t Upper(char32_t cp) { return cp >= 'a' && cp <= 'z' ? cp - 'a' + 'A' : cp; }

// The ASCII character a full-width form (or the ideographic blank) becomes
// where the system fits a name into a code page that lacks it.
char32_t Narrow(char32_t cp) {
    // U+FF01..U+FF5E map onto 0x21..0x7E, e.g. U+FF23 (full-width C) minus 0xFEE0 gives 'C'.
    if (cp >= 0xFF01 && cp <= 0xFF5E) return cp - 0xFEE0;
    return cp == 0x3000 ? U' ' : cp;
}

// CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$ and CONOUT$ name a device
// whatever extension follows and whatever blanks end them, also when written
// in full-width letters.
bool WindowsDeviceName(const std::vector<char32_t>& name) {
    // The stem ends at the first dot and loses its trailing blanks, so "com1.txt" gives "COM1" and
    // "NUL  .log" gives "NUL".
    std::u32string stem;
    for (char32_t cp : name) {
        if (Narrow(cp) == '.') break;
        stem.push_back(Upper(Narrow(cp)));
    }
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    if (stem == U"CON" || stem == U"PRN" || stem == U"AUX" || stem == U"NUL" || stem == U"CONIN$" ||
        stem == U"CONOUT$")
        return true;
    if (stem.size() != 4 || (stem.substr(0, 3) != U"COM" && stem.substr(0, 3) != U"LPT"))
        return false;
    const char32_t digit = stem[3];
    // Besides 0-9, the superscript digits ¹ ² ³ count, so "COM¹" is a device.
    return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

}  // namespace

std::optional<Text> SafeFileName(std::string_view utf8Name, NameRules rules) {
    std::vector<char32_t> name = CodePoints(utf8Name);
    // Replacement comes before trimming, so a '/' becomes '_' and stays in the name.
    for (char32_t& cp : name)
        if (Unfit(cp, rules)) cp = '_';

    // A leading dot hides the file or names the folder itself or its parent;
    // a leading dash reads as an option to the next command given the name.
    auto first = std::find_if(name.begin(), name.end(),
                              [](char32_t cp) { return cp != '.' && cp != ' ' && cp != 0x3000; });
    // Leading dots and blanks go: "..passwd" gives "passwd", and "..." leaves nothing.
    name.erase(name.begin(), first);
    // Trailing blanks go under both rules; trailing dots go only under Windows rules.
    while (!name.empty() && (name.back() == ' ' || name.back() == 0x3000 ||
                             (rules == NameRules::Windows && name.back() == '.')))
        name.pop_back();
    if (name.empty()) return std::nullopt;
    // Only the first character changes: "-rf" gives "_rf".
    if (name.front() == '-') name.front() = '_';
    // "con.txt" gives "_con.txt".
    if (rules == NameRules::Windows && WindowsDeviceName(name)) name.insert(name.begin(), '_');

    std::size_t bytes = 0;
    for (char32_t cp : name) bytes += Utf8Length(cp);
    if (bytes > kMostNameBytes) {
        std::vector<char32_t> extension;
        // The last dot starts the extension only when it is not the name's first character and at
        // most 16 code points follow it; the extension is then at most 68 bytes.
        const auto dot = std::find(name.rbegin(), name.rend(), U'.');
        if (dot != name.rend() && dot.base() - name.begin() > 1 && name.end() - dot.base() <= 16)
            extension.assign(dot.base() - 1, name.end());
        // The room is 240 bytes minus the extension's bytes, and whole code points are taken while
        // they fit. For example, 300 'a' with ".txt" gives 236 'a' and then ".txt", which is 240
        // bytes.
        std::size_t room = kMostNameBytes;
        for (char32_t cp : extension) room -= Utf8Length(cp);
        std::vector<char32_t> cut;
        for (char32_t cp : name) {
            if (Utf8Length(cp) > room) break;
            room -= Utf8Length(cp);
            cut.push_back(cp);
        }
        while (!cut.empty() && (cut.back() == ' ' || cut.back() == '.')) cut.pop_back();
        // Blanks and dots at the cut's end are removed first, so no "name .txt" or "name..txt"
        // appears.
        cut.insert(cut.end(), extension.begin(), extension.end());
        name = std::move(cut);
    }

    Text out;
    for (char32_t cp : name) AppendUtf8(out, cp);
    return out;
}

std::optional<Text> FileNameFromAddress(std::string_view address, NameRules rules) {
    // The query and fragment go before the path is looked at.
    std::string_view path = address.substr(0, address.find_first_of("?#"));
    if (const std::size_t scheme = path.find("://"); scheme != std::string_view::npos) {
        const std::size_t pathStart = path.find('/', scheme + 3);
        path = pathStart == std::string_view::npos ? std::string_view{} : path.substr(pathStart);
    }
    // Decoded before the cut, so that an encoded separator cuts too.
    Text decoded;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto hex = [&](std::size_t at) {
            const char c = at < path.size() ? path[at] : '\0';
            return c >= '0' && c <= '9'   ? c - '0'
                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
        };
        // Both hex digits are required: "%zz" and a '%' near the end stay as they are, since past
        // the end hex sees '\0' and gives -1.
        if (path[i] == '%' && hex(i + 1) >= 0 && hex(i + 2) >= 0) {
            decoded.push_back(static_cast<char>(hex(i + 1) * 16 + hex(i + 2)));
            i += 2;
        } else {
            decoded.push_back(path[i]);
        }
    }
    // "/a/b%2Fc.txt" decodes to "/a/b/c.txt" and gives "c.txt"; a path ending in '/' leaves an
    // empty name and so gives nothing.
    const std::size_t cut = decoded.find_last_of("/\\");
    return SafeFileName(cut == Text::npos ? decoded : decoded.substr(cut + 1), rules);
}

std::optional<std::vector<Text>> SafeFolders(std::string_view utf8Path, NameRules rules) {
    std::vector<Text> folders;
    // Everything after the last '/' is the file's name, so only what precedes it holds folders;
    // with no '/' the list is empty.
    const std::size_t last = utf8Path.rfind('/');
    if (last == std::string_view::npos) return folders;
    std::string_view rest = utf8Path.substr(0, last);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // Empty segments, from a leading '/' or from "//", are skipped.
        if (segment.empty()) continue;
        const std::optional<Text> safe = SafeFileName(segment, rules);
        // One folder that trims to nothing, such as "..", refuses the whole path.
        if (!safe) return std::nullopt;
        folders.push_back(*safe);
    }
    return folders;
}

}  // namespace lunvexa
