/*
 * Typed UTF-8 becomes GBK on the way in; on the way out each byte below 0x20, and 0x7F, becomes
 * "?".
 */
#include "command_line/terminal_text.h"
#include "foundation/encoding.h"

namespace lunvexa {

Text FromTerminal(std::string_view typed) { return Utf8ToGbk(typed); }

Text ForTerminal(std::string_view utf8) {
    Text out(utf8);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

}  // namespace lunvexa
