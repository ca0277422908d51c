// Text between the program's GBK and a terminal: UTF-8 on Linux, the
// console's code page on Windows (the system's code page when the output is
// not a console).
#pragma once

#include <string_view>

#include "foundation/text.h"

namespace lunvexa {

// An argument or a line of standard input as the program's text.
Text FromTerminal(std::string_view typed);

// UTF-8 text for the terminal, every control byte shown as "?".
Text ForTerminal(std::string_view utf8);

// The program's GBK text for the terminal, every control byte shown as "?".
Text GbkForTerminal(std::string_view gbk);

Text GbkToUtf8(std::string_view gbk);

}  // namespace lunvexa
