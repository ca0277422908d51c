// Xft draws each text with one font and no fallback, so the family itself
// must hold the Chinese characters.
#include <fontconfig/fontconfig.h>

#include <memory>

#include "foundation/cjk_font.h"

namespace lunvexa {
namespace {
struct PatternFree {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;
struct CharSetFree {
    void operator()(FcCharSet* c) const { FcCharSetDestroy(c); }
};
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
    std::unique_ptr<FcCharSet, CharSetFree> needed(FcCharSetCreate());
    for (FcChar32 c : {0x4E2DU, 0x6587U, 0x4FE1U})  // 中文信
        FcCharSetAddChar(needed.get(), c);
    if (!FcCharSetIsSubset(needed.get(), chars)) return {};
    FcChar8* family = nullptr;
    if (FcPatternGetString(match.get(), FC_FAMILY, 0, &family) != FcResultMatch) return {};
    return reinterpret_cast<const char*>(family);
}

}  // namespace lunvexa
