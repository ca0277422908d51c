#include <windows.h>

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

Text Utf8ForFileSystem(std::string_view utf8) {
    // "?" is never in a safe name, so each one here is a character lost.
    Text out = WideToText(TextToWide(utf8, kCodePageUtf8), kCodePageAnsi);
    for (char& c : out)
        if (c == '?') c = '_';
    return out;
}

}  // namespace lunvexa
