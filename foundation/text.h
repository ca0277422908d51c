// Text and byte values shared by every subsystem.
//
// Text is a GBK byte string without NUL bytes; positions are 1-based byte
// positions and a failed search yields -1. A byte of 0x80 or above starts a
// double-byte character whatever the code page's own lead-byte table says.
// Bytes is a counted byte string that may hold NUL bytes. Both are plain
// std::string so that they move and copy cheaply and interoperate with every
// library; the names say which rules apply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lunvexa {

using Text = std::string;
using Bytes = std::string;
using TextArray = std::vector<Text>;

inline bool IsLeadByte(unsigned char c) { return c >= 0x80; }
// The value of a hexadecimal digit of either case; -1 for any other byte.
inline int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int TextLength(std::string_view t);

template <typename... Parts>
Text ConcatText(const Parts&... parts) {
    Text out;
    (out.append(std::string_view(parts)), ...);
    return out;
}

Text LeftText(std::string_view t, int n);
Text RightText(std::string_view t, int n);
Text MidText(std::string_view t, int start, int n);

// start omitted: from the first byte.
int FindText(std::string_view t, std::string_view sub, std::optional<int> start = {},
             bool ignoreCase = false);

// count omitted or negative: no limit.
Text ReplaceSubtext(std::string_view t, std::string_view oldText, std::string_view newText = {},
                    std::optional<int> start = {}, std::optional<int> count = {},
                    bool caseSensitive = true);
Text ReplaceAt(std::string_view t, int start, int n, std::string_view replacement = {});

Text TrimBoth(std::string_view t);
Text RemoveAllSpaces(std::string_view t);
Text ToUpper(std::string_view t);
Text ToLower(std::string_view t);
int CompareText(std::string_view a, std::string_view b, bool caseSensitive = true);
// Whether text begins with prefix, ASCII letters matched in either case; the
// second byte of a double-byte character is matched as it is.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
Text BlankText(int n);
Text CharFromCode(int code);
Text NumberToText(long long n);
Text BoolToText(bool b);
double TextToNumber(std::string_view t);

int BytesLength(std::string_view b);
template <typename... Parts>
Bytes ConcatBytes(const Parts&... parts) {
    return ConcatText(parts...);
}
Bytes LeftBytes(std::string_view b, int n);
Bytes BlankBytes(int n);
Bytes ToBytes(std::string_view t);
Text ToText(std::string_view b);

inline int Count(const TextArray& a) { return static_cast<int>(a.size()); }
// 1 <= i <= Count(a); the caller checks.
inline const Text& Item(const TextArray& a, int i) { return a[static_cast<std::size_t>(i - 1)]; }
inline void Append(TextArray& a, std::string_view t) { a.emplace_back(t); }
inline void Clear(TextArray& a) { a.clear(); }

}  // namespace lunvexa
