#include <windows.h>

#include <string>

#include "command_line/terminal_text.h"
#include "foundation/encoding.h"

namespace lunvexa {

Text FromTerminal(std::string_view typed) { return Text(typed); }

// Measured in GBK and UTF-8 themselves: the foundation's conversions size by
// the system's code page, which under 1252 leaves a Chinese name no room.
Text GbkToUtf8(std::string_view gbk) {
    if (gbk.empty() || gbk.size() > 1u << 20) return {};
    const int size = static_cast<int>(gbk.size());
    const int units = MultiByteToWideChar(kCodePageGbk, 0, gbk.data(), size, nullptr, 0);
    if (units <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(kCodePageGbk, 0, gbk.data(), size, wide.data(), units);
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    Text utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, utf8.data(), bytes, nullptr, nullptr);
    // Like the conversion it stands in for, the text ends at a NUL.
    return utf8.substr(0, utf8.find('\0'));
}

Text ForTerminal(std::string_view utf8) {
    const UINT console = GetConsoleOutputCP();
    Text out = WideToText(TextToWide(utf8, kCodePageUtf8),
                          console ? static_cast<int>(console) : kCodePageAnsi);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

}  // namespace lunvexa
