/*
 * Writes the bytes unchanged to standard output and flushes, so they show at once.
 */
#include <cstdio>

#include "app/console_text.h"

namespace lunvexa {

void PrintToConsole(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace lunvexa
