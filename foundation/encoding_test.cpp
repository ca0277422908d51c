#include "foundation/encoding.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace lunvexa {
namespace {

using namespace std::literals;

std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

Bytes Units(std::u16string_view units) {
    Bytes out;
    for (char16_t u : units) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

// Wine's locale mapping leaves Chinese characters as they are.
bool SimplifiesCharacters() {
#ifdef _WIN32
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return !(ntdll && GetProcAddress(ntdll, "wine_get_version"));
#else
    return true;
#endif
}

struct WideCase {
    std::string text;
    int codePage;
    Bytes wide;
};

TEST(Encoding, TextToWideSizesByTheSystemCodePage) {
    const WideCase cases[] = {
        {"", kCodePageUtf8, Units(u"\0"sv)},
        {"abc", kCodePageUtf8, Units(u"abc\0"sv)},
        {"a\0b"s, kCodePageUtf8, Units(u"a\0"sv)},
        // Three UTF-8 bytes take two units in GBK terms: the buffer keeps
        // room for them.
        {Utf8(u8"中"), kCodePageUtf8, Units(u"中\0\0"sv)},
        {"中文", kCodePageGbk, Units(u"中文\0"sv)},
        {"中文", kCodePageAnsi, Units(u"中文\0"sv)},
        {"\xA4\xA4\xA4\xE5", kCodePageBig5, Units(u"中文\0"sv)},
        // GBK read as UTF-8 needs more units than GBK does: no fit, zeros.
        {"中文", kCodePageUtf8, Units(u"\0\0\0"sv)},
    };
    for (const WideCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextToWide(c.text, c.codePage), c.wide);
    }
    EXPECT_EQ(TextToWide(Utf8(u8"文")), Units(u"文\0\0"sv));
}

TEST(Encoding, WideToText) {
    const WideCase cases[] = {
        {"", kCodePageGbk, Units(u"\0"sv)},
        {"", kCodePageGbk, ""},
        {"abc", kCodePageGbk, Units(u"abc\0"sv)},
        {"中文", kCodePageGbk, Units(u"中文\0"sv)},
        {"a", kCodePageGbk, Units(u"a\0b\0"sv)},
        {Utf8(u8"中文"), kCodePageUtf8, Units(u"中文\0"sv)},
        {"???", kCodePageGbk, Units(u"가나다\0"sv)},
        // Characters GBK lacks are counted as one "?" byte each: their UTF-8
        // form does not fit, and nothing of it comes back.
        {"", kCodePageUtf8, Units(u"가나다\0"sv)},
    };
    for (const WideCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(WideToText(c.wide, c.codePage), c.text);
    }
    EXPECT_EQ(WideToText(Units(u"中文\0"sv)), "中文");
}

struct ConversionCase {
    Text (*convert)(std::string_view);
    std::string input;
    Text output;
};

TEST(Encoding, Conversions) {
    const ConversionCase cases[] = {
        {Utf8ToGbk, "", ""},
        {Utf8ToGbk, "abc", "abc"},
        {Utf8ToGbk, Utf8(u8"中文abc，好"), "中文abc，好"},
        {Utf8ToGbk, Utf8(u8"€"), "\x80"},
        {Utf8ToGbk, Utf8(u8"가"), "?"},
        // A GBK page taken for UTF-8 does not fit and comes back empty.
        {Utf8ToGbk, "中文", ""},
        {Big5ToGbk, "", ""},
        {Big5ToGbk, "abc", "abc"},
        {Big5ToGbk, "\xC2\xB2\xC5\xE9\xA4\xA4\xA4\xE5", "簡體中文"},
        // The Big5 hyphenation point has no GBK code: the text ends there.
        {Big5ToGbk, "\xA4\xA4\xA1\x45\xA4\xE5", "中"},
        {ToSimplifiedChinese, "", ""},
        {ToSimplifiedChinese, "abc", "abc"},
        {Big5ToSimplifiedGbk, "", ""},
        {Big5ToSimplifiedGbk, "abc", "abc"},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(c.convert(c.input), c.output);
    }
}

TEST(Encoding, TraditionalToSimplifiedKeepsTheLength) {
    const ConversionCase cases[] = {
        {ToSimplifiedChinese, "簡體中文abc", "简体中文abc"},
        {ToSimplifiedChinese, "他們這樣說，1個", "他们这样说，1个"},
        {ToSimplifiedChinese, "简体", "简体"},
        {Big5ToSimplifiedGbk, "\xC2\xB2\xC5\xE9\xA4\xA4\xA4\xE5", "简体中文"},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.input);
        Text result = c.convert(c.input);
        EXPECT_EQ(result.size(), c.output.size());
        if (SimplifiesCharacters()) {
            EXPECT_EQ(result, c.output);
        }
    }
    if (!SimplifiesCharacters()) GTEST_SKIP() << "no traditional-to-simplified mapping here";
}

#ifndef _WIN32
TEST(Encoding, CharacterWhoseSimplifiedFormGbkLacksStays) {
    // 鰆 simplifies to a character outside GBK.
    EXPECT_EQ(ToSimplifiedChinese("鰆們"), "鰆们");
}
#endif

}  // namespace
}  // namespace lunvexa
