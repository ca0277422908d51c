/*
 * Splits UTF-8 text at its own line breaks, then fits each piece by growing a prefix one character
 * at a time and measuring it with the caller's widthOf. WrapLines and WrapParagraph share the
 * maxLines limit through the size of the output vector, so both stop once enough lines exist.
 * WithEllipsis works the other way, dropping whole characters before the mark until the whole
 * fits.
 */
#include "foundation/wrap_lines.h"

namespace lunvexa {
namespace {

// Skips continuation bytes (10xxxxxx), landing on the next lead byte or the end; from 0 in "短x" it
// returns 3.
std::size_t NextCharacter(std::string_view text, std::size_t at) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    return at;
}

void WrapParagraph(std::string_view line, int maxWidth,
                   const std::function<int(std::string_view)>& widthOf,
                   std::vector<std::string>& out, std::size_t maxLines) {
    do {
        // The first character is taken unmeasured, so even width 0 gives one character per line.
        std::size_t fits = NextCharacter(line, 0);
        while (fits < line.size()) {
            const std::size_t next = NextCharacter(line, fits);
            if (widthOf(line.substr(0, next)) > maxWidth) break;
            fits = next;
        }
        // Spaces around the break are dropped only when the line was cut, so "one  two" at width 4
        // gives "one" and "two".
        std::size_t end = fits, rest = fits;
        if (fits < line.size() && line[fits] != ' ') {
            const std::size_t space = line.substr(0, fits).rfind(' ');
            // A space at 0 is refused, since breaking there would emit an empty line.
            if (space != std::string_view::npos && space > 0) end = rest = space;
        }
        while (end > 0 && line[end - 1] == ' ' && fits < line.size()) --end;
        while (rest < line.size() && line[rest] == ' ' && fits < line.size()) ++rest;
        out.emplace_back(line.substr(0, end));
        line.remove_prefix(rest);
    } while (!line.empty() && out.size() < maxLines);
}

}  // namespace

std::vector<std::string> WrapLines(std::string_view utf8, int maxWidth,
                                   const std::function<int(std::string_view)>& widthOf,
                                   std::size_t maxLines) {
    std::vector<std::string> lines;
    while (lines.size() < maxLines) {
        const std::size_t lf = utf8.find('\n');
        std::string_view line = utf8.substr(0, lf);
        // Dropping the CR makes CR LF endings give the same lines as LF.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // An empty source line still yields one empty line, and it counts toward maxLines.
        if (line.empty())
            lines.emplace_back();
        else
            WrapParagraph(line, maxWidth, widthOf, lines, maxLines);
        if (lf == std::string_view::npos) break;
        utf8.remove_prefix(lf + 1);
    }
    return lines;
}

std::string WithEllipsis(std::string_view line, int maxWidth,
                         const std::function<int(std::string_view)>& widthOf) {
    static constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
    std::string shown = std::string(line) + std::string(kEllipsis);
    // Stops once only the mark is left, so the mark stays even where nothing fits.
    while (shown.size() > kEllipsis.size() && widthOf(shown) > maxWidth) {
        // Walks back from the last byte before the mark to its lead byte, then erases that whole
        // character.
        std::size_t last = shown.size() - kEllipsis.size() - 1;
        while (last > 0 && (static_cast<unsigned char>(shown[last]) & 0xC0) == 0x80) --last;
        shown.erase(last, shown.size() - kEllipsis.size() - last);
    }
    return shown;
}

}  // namespace lunvexa
