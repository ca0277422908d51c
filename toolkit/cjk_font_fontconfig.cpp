// Xft draws each text with one font and no fallback, so the family itself
// must hold the Chinese characters.
#include <fontconfig/fontconfig.h>

#include "foundation/unique_handle.h"
#include "toolkit/cjk_font.h"

namespace lunvexa {
namespace {
using Pattern = UniquePointer<FcPattern, FcPatternDestroy>;
using CharSet = UniquePointer<FcCharSet, FcCharSetDestroy>;
}  // namespace

std::string CjkFontFamily() {
    if (!FcInit()) return {};
    Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=zh-cn")));
    if (!pattern) return {};
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
    if (!match) return {};
    // The best match may still lack the characters when no Chinese font is installed.
    FcCharSet* chars = nullptr;
    if (FcPatternGetCharSet(match.get(), FC_CHARSET, 0, &chars) != FcResultMatch) return {};
    CharSet needed(FcCharSetCreate());
    for (FcChar32 c : {0x4E2DU, 0x6587U, 0x4FE1U})  // 中文信
        FcCharSetAddChar(needed.get(), c);
    if (!FcCharSetIsSubset(needed.get(), chars)) return {};
    FcChar8* family = nullptr;
    if (FcPatternGetString(match.get(), FC_FAMILY, 0, &family) != FcResultMatch) return {};
    return reinterpret_cast<const char*>(family);
}

}  // namespace lunvexa
