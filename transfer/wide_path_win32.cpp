/*
 * Converts UTF-8 to UTF-16 in two passes, first sizing then filling; MB_ERR_INVALID_CHARS makes
 * malformed input give zero units, hence an empty result.
 */
#include <windows.h>

#include "transfer/wide_path.h"

namespace lunvexa {

std::wstring WidePath(const Text& utf8) {
    if (utf8.empty() || utf8.size() > 32767) return {};
    const int size = static_cast<int>(utf8.size());
    const int units =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (units <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), units);
    return wide;
}

}  // namespace lunvexa
