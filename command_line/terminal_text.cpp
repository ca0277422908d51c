#include "command_line/terminal_text.h"

#include "foundation/encoding.h"

namespace lunvexa {

Text GbkToUtf8(std::string_view gbk) {
    if (gbk.size() > 1u << 20) return {};
    const Text utf8 = CodePageToUtf8(gbk, kCodePageGbk);
    // Like the conversions it stands beside, the text ends at a NUL.
    return utf8.substr(0, utf8.find('\0'));
}

Text GbkForTerminal(std::string_view gbk) { return ForTerminal(GbkToUtf8(gbk)); }

}  // namespace lunvexa
