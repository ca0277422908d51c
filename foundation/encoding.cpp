/*
 * Chains conversions: UTF-8 through UTF-16 into GBK, and Big5 into GBK and then simplified
 * characters.
 */
#include "foundation/encoding.h"

namespace lunvexa {

Text Utf8ToGbk(std::string_view text) {
    return WideToText(TextToWide(text, kCodePageUtf8), kCodePageGbk);
}

Text Big5ToSimplifiedGbk(std::string_view text) { return ToSimplifiedChinese(Big5ToGbk(text)); }

}  // namespace lunvexa
