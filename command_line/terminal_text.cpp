#include "command_line/terminal_text.h"

#include "foundation/encoding.h"

namespace lunvexa {

Text GbkToUtf8(std::string_view gbk) {
    return WideToText(TextToWide(gbk, kCodePageGbk), kCodePageUtf8);
}

Text GbkForTerminal(std::string_view gbk) { return ForTerminal(GbkToUtf8(gbk)); }

}  // namespace lunvexa
