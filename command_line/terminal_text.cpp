#include "command_line/terminal_text.h"

#include "foundation/encoding.h"

namespace lunvexa {

Text GbkForTerminal(std::string_view gbk) { return ForTerminal(GbkToUtf8(gbk)); }

}  // namespace lunvexa
