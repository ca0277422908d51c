/*
 * Asks for the window size of standard error; a failed ioctl gives 0.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "command_line/terminal_width.h"

namespace lunvexa {

int StderrColumns() {
    struct winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

}  // namespace lunvexa
