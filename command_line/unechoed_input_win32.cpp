#include <windows.h>

#include "command_line/unechoed_input.h"

namespace lunvexa {

// The console's input handle is the process's own, lent for its life: it is
// not closed here.
bool InputIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != FALSE;
}

EchoOff::EchoOff() {
    DWORD mode = 0;
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (!GetConsoleMode(input, &mode)) return;
    saved_ = mode;
    held_ = SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != FALSE;
}

EchoOff::~EchoOff() {
    if (held_) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), static_cast<DWORD>(saved_));
}

}  // namespace lunvexa
