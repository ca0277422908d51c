// GBK <-> UTF-16 with code page 936 named explicitly, so that the window
// reads right whatever the system's own code page is.
#include <windows.h>

#include "toolkit/toolkit_text.h"

namespace lunvexa {
namespace {
constexpr UINT kGbk = 936;
}

ToolkitString ToToolkit(std::string_view gbk) {
    if (gbk.empty()) return {};
    const int n =
        MultiByteToWideChar(kGbk, 0, gbk.data(), static_cast<int>(gbk.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(kGbk, 0, gbk.data(), static_cast<int>(gbk.size()), out.data(), n);
    return out;
}

Text FromToolkit(ToolkitStringView text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int n = WideCharToMultiByte(kGbk, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    Text out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(kGbk, 0, text.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace lunvexa
