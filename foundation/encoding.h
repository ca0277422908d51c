// Conversions of response bodies into the program's GBK text. The UTF-16
// form is little-endian 16-bit units, the terminating zero unit included.
#pragma once

#include "foundation/text.h"

namespace lunvexa {

inline constexpr int kCodePageAnsi = 0;
inline constexpr int kCodePageGbk = 936;
inline constexpr int kCodePageBig5 = 950;
inline constexpr int kCodePageUtf8 = 65001;

Bytes TextToWide(std::string_view text, int codePage = kCodePageUtf8);
Text WideToText(std::string_view wide, int codePage = kCodePageAnsi);
Text Big5ToGbk(std::string_view text);
Text ToSimplifiedChinese(std::string_view text);
Text Utf8ToGbk(std::string_view text);
Text Big5ToSimplifiedGbk(std::string_view text);
// Unlike the conversions above, which size their result by the system code
// page, this one measures in the source code page and in UTF-8 themselves,
// so a Chinese name survives a system set to another code page.
Text CodePageToUtf8(std::string_view text, int codePage);

}  // namespace lunvexa
