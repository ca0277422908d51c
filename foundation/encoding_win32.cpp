// Code-page conversions through the system's own converters.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <string>

#include "foundation/encoding.h"

namespace lunvexa {
namespace {

constexpr LCID kLocaleChinesePrc = 0x0804;

// The text as the system functions read it: up to its first NUL, terminated.
std::string Terminated(std::string_view text) {
    return std::string(text.substr(0, text.find('\0')));
}

// Little-endian units up to the first zero unit, terminated.
std::wstring UnitsOf(std::string_view wide) {
    std::wstring units;
    for (std::size_t i = 0; i + 1 < wide.size(); i += 2) {
        wchar_t unit = static_cast<wchar_t>(static_cast<unsigned char>(wide[i]) |
                                            static_cast<unsigned char>(wide[i + 1]) << 8);
        if (unit == 0) break;
        units.push_back(unit);
    }
    return units;
}

Bytes BytesOf(const std::wstring& units) {
    Bytes out(units.size() * 2, '\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        out[2 * i] = static_cast<char>(units[i] & 0xFF);
        out[2 * i + 1] = static_cast<char>(units[i] >> 8);
    }
    return out;
}

}  // namespace

Bytes TextToWide(std::string_view text, int codePage) {
    std::string source = Terminated(text);
    int n = MultiByteToWideChar(CP_ACP, 0, source.c_str(), -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring units(static_cast<std::size_t>(n), L'\0');
    if (MultiByteToWideChar(static_cast<UINT>(codePage), 0, source.c_str(), -1, units.data(), n) ==
        0) {
        // A conversion that does not fit may have written part of itself.
        std::fill(units.begin(), units.end(), L'\0');
    }
    return BytesOf(units);
}

Text WideToText(std::string_view wide, int codePage) {
    std::wstring units = UnitsOf(wide);
    int n = WideCharToMultiByte(CP_ACP, 0, units.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    Text out = BlankText(2 * n);
    // A conversion that does not fit leaves a partial text behind; nothing of
    // it is returned.
    if (WideCharToMultiByte(static_cast<UINT>(codePage), 0, units.c_str(), -1, out.data(), 2 * n,
                            nullptr, nullptr) == 0)
        return {};
    return ToText(out);
}

Text CodePageToUtf8(std::string_view text, int codePage) {
    if (text.empty() || text.size() > INT_MAX / 4) return {};
    const UINT from = static_cast<UINT>(codePage);
    const int size = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(from, 0, text.data(), size, nullptr, 0);
    if (units <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(from, 0, text.data(), size, wide.data(), units);
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    Text utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

Text Big5ToGbk(std::string_view text) {
    std::string source = Terminated(text);
    int units = MultiByteToWideChar(kCodePageBig5, 0, source.c_str(), -1, nullptr, 0);
    if (units <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(kCodePageBig5, 0, source.c_str(), -1, wide.data(), units);
    // The NUL default character cuts the text at the first character GBK
    // lacks. Two bytes: a double-byte code page may read a second one.
    const char noCharacter[2] = {0, 0};
    int size =
        WideCharToMultiByte(kCodePageGbk, 0, wide.data(), units, nullptr, 0, noCharacter, nullptr);
    if (size <= 0) return {};
    Text out = BlankText(size);
    WideCharToMultiByte(kCodePageGbk, 0, wide.data(), units, out.data(), size, noCharacter,
                        nullptr);
    return ToText(out);
}

Text ToSimplifiedChinese(std::string_view text) {
    std::string source = Terminated(text);
    int n = static_cast<int>(source.size());
    if (n == 0) return {};
    Text out = BlankText(n);
    int written =
        LCMapStringA(kLocaleChinesePrc, LCMAP_SIMPLIFIED_CHINESE, source.data(), n, out.data(), n);
    if (written <= 0) return {};
    out.resize(static_cast<std::size_t>(written));
    return ToText(out);
}

}  // namespace lunvexa
