#include "foundation/wrap_lines.h"

namespace lunvexa {
namespace {

std::size_t NextCharacter(std::string_view text, std::size_t at) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    return at;
}

void WrapParagraph(std::string_view line, int maxWidth,
                   const std::function<int(std::string_view)>& widthOf,
                   std::vector<std::string>& out) {
    do {
        std::size_t fits = NextCharacter(line, 0);
        while (fits < line.size()) {
            const std::size_t next = NextCharacter(line, fits);
            if (widthOf(line.substr(0, next)) > maxWidth) break;
            fits = next;
        }
        std::size_t end = fits, rest = fits;
        if (fits < line.size() && line[fits] != ' ') {
            const std::size_t space = line.substr(0, fits).rfind(' ');
            if (space != std::string_view::npos && space > 0) end = rest = space;
        }
        while (end > 0 && line[end - 1] == ' ' && fits < line.size()) --end;
        while (rest < line.size() && line[rest] == ' ' && fits < line.size()) ++rest;
        out.emplace_back(line.substr(0, end));
        line.remove_prefix(rest);
    } while (!line.empty());
}

}  // namespace

std::vector<std::string> WrapLines(std::string_view utf8, int maxWidth,
                                   const std::function<int(std::string_view)>& widthOf) {
    std::vector<std::string> lines;
    for (;;) {
        const std::size_t lf = utf8.find('\n');
        std::string_view line = utf8.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty())
            lines.emplace_back();
        else
            WrapParagraph(line, maxWidth, widthOf, lines);
        if (lf == std::string_view::npos) return lines;
        utf8.remove_prefix(lf + 1);
    }
}

}  // namespace lunvexa
