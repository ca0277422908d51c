#include <windows.h>

#include "command_line/terminal_width.h"

namespace lunvexa {

int StderrColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    // Both edges count: a window with Left 0 and Right 79 is 80 columns wide.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace lunvexa
