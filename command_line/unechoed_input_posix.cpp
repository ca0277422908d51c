#include <termios.h>
#include <unistd.h>

#include "command_line/unechoed_input.h"

namespace lunvexa {
namespace {

// The terminal's settings before the echo went off; one holder at a time.
struct termios savedSettings {};

}  // namespace

bool InputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

EchoOff::EchoOff() {
    if (::tcgetattr(STDIN_FILENO, &savedSettings) != 0) return;
    struct termios quiet = savedSettings;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    held_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
}

EchoOff::~EchoOff() {
    if (held_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedSettings);
}

}  // namespace lunvexa
