#include "foundation/text.h"

#include <gtest/gtest.h>

namespace lunvexa {
namespace {

// B0 41 is one double-byte character whose trail byte looks like 'A'.
const Text kDoubleThenA =
    "\xB0\x41"
    "A";
const Text kWideSpace = "\xA1\xA1";

TEST(TextCut, EdgeTable) {
    EXPECT_EQ(MidText("abc", 0, 2), "");
    EXPECT_EQ(MidText("abc", 4, 1), "");
    EXPECT_EQ(MidText("abc", 2, 99), "bc");
    EXPECT_EQ(MidText("abc", 2, 0), "");
    EXPECT_EQ(LeftText("abc", 0), "");
    EXPECT_EQ(LeftText("abc", 9), "abc");
    EXPECT_EQ(RightText("abc", -1), "");
    EXPECT_EQ(RightText("abc", 5), "abc");
    EXPECT_EQ(RightText("abc", 2), "bc");
}

TEST(FindText, Table) {
    struct Case {
        Text t, sub;
        std::optional<int> start;
        bool ignoreCase;
        int want;
    } cases[] = {
        {"abcabc", "c", 4, false, 6},
        {"abc", "", 3, false, 1},
        {"abc", "", 9, false, -1},
        {"", "", {}, false, -1},
        {"ABC", "b", {}, true, 2},
        {"ABC", "b", {}, false, -1},
        {kDoubleThenA, "A", {}, false, 3},
        {kDoubleThenA, "a", {}, true, 3},
        // A start inside a double-byte character is used as it stands.
        {kDoubleThenA, "A", 2, false, 2},
        {"abc", "abcd", {}, false, -1},
        {"abc", "c", -5, false, 3},
        {"abc", "c", 99, false, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindText(c.t, c.sub, c.start, c.ignoreCase), c.want) << c.t << " / " << c.sub;
}

// The character walk of the search, written the slow obvious way.
int ReferenceFind(std::string_view t, std::string_view sub, std::size_t s, bool ignoreCase) {
    // Letters fold byte by byte here, trail bytes included.
    auto fold = [ignoreCase](std::string_view x) {
        Text out(x);
        for (char& c : out)
            if (ignoreCase && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return out;
    };
    for (std::size_t i = s; i + sub.size() <= t.size();
         i += static_cast<unsigned char>(t[i]) >= 0x80 ? 2 : 1)
        if (fold(t.substr(i, sub.size())) == fold(sub)) return static_cast<int>(i) + 1;
    return -1;
}

TEST(FindText, AgreesWithACharacterWalkOnMixedBytes) {
    const char alphabet[] = {'A', 'B', '\xB0', '\xC1', 'a'};
    unsigned seed = 12345;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int round = 0; round < 3000; ++round) {
        Text t, sub;
        for (unsigned n = next() % 24; n > 0; --n) t += alphabet[next() % 5];
        for (unsigned n = 1 + next() % 3; n > 0; --n) sub += alphabet[next() % 5];
        int start = static_cast<int>(next() % 6);
        std::size_t s = static_cast<std::size_t>(std::max(start - 1, 0));
        for (bool ignoreCase : {false, true}) {
            int want = s >= t.size() ? -1 : ReferenceFind(t, sub, s, ignoreCase);
            ASSERT_EQ(FindText(t, sub, start, ignoreCase), want)
                << t << " / " << sub << " from " << start << (ignoreCase ? " ignoring case" : "");
        }
    }
}

TEST(ReplaceSubtext, Table) {
    EXPECT_EQ(ReplaceSubtext("a-b-c", "-", "+", {}, 1, true), "a+b-c");
    EXPECT_EQ(ReplaceSubtext("a-b-c", "-", "+"), "a+b+c");
    EXPECT_EQ(ReplaceSubtext("a-b-c", "-", "+", 3), "a-b+c");
    EXPECT_EQ(ReplaceSubtext("a-b-c", "", "+"), "a-b-c");
    EXPECT_EQ(ReplaceSubtext("a-b-c", "-", "+", {}, 0), "a-b-c");
    EXPECT_EQ(ReplaceSubtext("a-b-c", "-", "+", {}, -3), "a+b+c");
    EXPECT_EQ(ReplaceSubtext("ABCx", "abc", "", {}, {}, true), "ABCx");
    EXPECT_EQ(ReplaceSubtext("ABCx", "abc", "", {}, {}, false), "x");
    // The trail byte 0x5C of a double-byte character is not a backslash.
    EXPECT_EQ(ReplaceSubtext("\x95\x5C\\/", "\\", ""), "\x95\x5C/");
    EXPECT_EQ(ReplaceSubtext("aaaa", "aa", "a"), "aa");
}

TEST(ReplaceAt, Table) {
    EXPECT_EQ(ReplaceAt("Set-Cookie: k=1", 1, 12), "k=1");
    EXPECT_EQ(ReplaceAt("abc", 9, 2, "d"), "abcd");
    EXPECT_EQ(ReplaceAt("abc", 2, -1, "x"), "axbc");
    EXPECT_EQ(ReplaceAt("abc", -4, 1, "x"), "xbc");
}

TEST(Spaces, TrimAndRemove) {
    EXPECT_EQ(TrimBoth(kWideSpace + " ab " + kWideSpace), "ab");
    EXPECT_EQ(TrimBoth("\tab "), "\tab");
    EXPECT_EQ(TrimBoth("   "), "");
    // A1 is the trail byte of B0 A1 here, not half of a wide space.
    EXPECT_EQ(TrimBoth("\xB0\xA1\xA1"), "\xB0\xA1\xA1");
    EXPECT_EQ(RemoveAllSpaces(" a" + kWideSpace + "b c"), "abc");
}

TEST(Case, OnlyAsciiLettersAndNeverTrailBytes) {
    EXPECT_EQ(ToUpper("ab\xB0"
                      "a1z"),
              "AB\xB0"
              "a1Z");
    EXPECT_EQ(ToLower("AB\xB0"
                      "A1Z"),
              "ab\xB0"
              "A1z");
    EXPECT_EQ(CompareText("abc", "ABC", false), 0);
    EXPECT_LT(CompareText("ABC", "abc", true), 0);
    EXPECT_LT(CompareText("ab", "abc"), 0);
    EXPECT_GT(CompareText("\xB0\xA1", "z"), 0);
    // Case folding leaves a trail byte that looks like a letter alone.
    EXPECT_NE(CompareText("\xB0\x41", "\xB0\x61", false), 0);
}

TEST(Case, StartsWithNoCaseTable) {
    struct Case {
        Text text, prefix;
        bool want;
    } cases[] = {
        {"HTTP/1.1 200", "http/", true},
        {"location: x", "Location:", true},
        {"https://", "https://", true},
        {"anything", "", true},
        {"", "", true},
        {"htt", "http", false},  // shorter than the prefix
        {"", "a", false},
        {"httpx", "https", false},
        {"a", "A", true},
        // Bytes of 0x80 and above fold to nothing, not even where a
        // Latin-1 case table would pair them (C1 and E1).
        {"\xC1", "\xE1", false},
        // The trail byte of B0 41 looks like 'A' and stays itself.
        {"\xB0\x41", "\xB0\x61", false},
        {kDoubleThenA,
         "\xB0\x41"
         "a",
         true},
        // A lead byte that the prefix cuts off is a byte of its own.
        {"\xB0\x41", "\xB0", true},
        {"Z\xB0", "z\xB0\x41", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StartsWithNoCase(c.text, c.prefix), c.want)
            << "text " << c.text << ", prefix " << c.prefix;
}

TEST(Values, SmallConversions) {
    EXPECT_EQ(NumberToText(-7), "-7");
    EXPECT_EQ(NumberToText(0), "0");
    EXPECT_EQ(BoolToText(true), "\xD5\xE6");
    EXPECT_EQ(BoolToText(false), "\xBC\xD9");
    EXPECT_EQ(CharFromCode(0), "");
    EXPECT_EQ(CharFromCode(65), "A");
    EXPECT_EQ(BlankText(0), "");
    EXPECT_EQ(BlankText(3), "   ");
    EXPECT_EQ(ToText(Bytes("a\0b", 3)), "a");
    EXPECT_EQ(ToBytes(""), "");
    EXPECT_EQ(BlankBytes(0), "");
    EXPECT_EQ(BlankBytes(2), Bytes("\0\0", 2));
    EXPECT_EQ(LeftBytes(Bytes("\0ab", 3), 0), "");
    EXPECT_EQ(ConcatText("a", Text(), "b"), "ab");
}

TEST(TextToNumber, Table) {
    struct Case {
        Text t;
        double want;
    } cases[] = {
        {"\xA3\xB8\xA3\xB0", 80},  // full-width 8 0
        {"x", 0},
        {" 443abc", 443},
        {"-2.5e1x", -25},
        {"\xA1\xA1"
         "12",
         12},
        {"1e", 1},
        {"0x10", 0},
        {"inf", 0},
        {"", 0},
        {".", 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(TextToNumber(c.t), c.want) << c.t;
}

TEST(TextArray, OneBasedItems) {
    TextArray a;
    Append(a, "x");
    Append(a, "y");
    EXPECT_EQ(Count(a), 2);
    EXPECT_EQ(Item(a, 2), "y");
    Clear(a);
    EXPECT_EQ(Count(a), 0);
}

}  // namespace
}  // namespace lunvexa
