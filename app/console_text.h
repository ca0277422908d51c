// Text for the terminal that started the window program (--help, --version).
#pragma once

#include <string_view>

namespace lunvexa {

void PrintToConsole(std::string_view text);

}  // namespace lunvexa
