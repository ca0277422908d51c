/*
 * Typed text is taken unchanged. Output UTF-8 is converted to the console's output code page, or
 * to the ANSI code page when GetConsoleOutputCP gives 0.
 */
#include <windows.h>

#include <string>

#include "command_line/terminal_text.h"
#include "foundation/encoding.h"

namespace lunvexa {

Text FromTerminal(std::string_view typed) { return Text(typed); }

Text ForTerminal(std::string_view utf8) {
    const UINT console = GetConsoleOutputCP();
    Text out = WideToText(TextToWide(utf8, kCodePageUtf8),
                          console ? static_cast<int>(console) : kCodePageAnsi);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

}  // namespace lunvexa
