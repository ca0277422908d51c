/*
 * Tests the regex-based extraction. Each table row runs RegexExtractAll into an array that already
 * holds an item, so every row also checks that the array is cleared. The rows fix the rules the
 * pattern takes from the matcher: matches do not overlap, "." stops at line breaks, case is
 * ignored, pattern characters in marks are literal, and a trail byte never ends a match.
 */
#include "extract/regex_extract.h"

#include <gtest/gtest.h>

namespace lunvexa {
namespace {

struct ExtractCase {
    const char* text;
    const char* startMark;
    const char* endMark;
    TextArray expected;
    int maxLength = 0;
    const char* prefix = "";
    const char* suffix = "";
    bool keepStartMark = false;
    bool keepEndMark = false;
};

TEST(RegexExtract, ExtractAll) {
    // In "-A-B-" the "-" after A closes the first match and cannot open another, so B is lost,
    // while "-A--B-" gives both. With maxLength 5 and both marks kept, only the start mark is
    // added.
    const ExtractCase cases[] = {
        {"-A--B-", "-", "-", {"A", "B"}},
        {"-A-B-", "-", "-", {"A"}},
        {"x<>y", "<", ">", {""}},
        {"<a\nb>", "<", ">", {}},
        {"<a\r\nb><c>", "<", ">", {"c"}},
        {"-a-\n-b-", "-", "-", {"a", "b"}},
        {"a?x!ab!", "a?", "!", {"x"}},
        {"f(1) g(2) f(3)", "f(", ")", {"1", "3"}},
        {"ab1;a.2;", "a.", ";", {"1", "2"}},
        {"{x}{y}", "{", "}", {"x", "y"}},
        {"[1] [*]", "[", "]", {"1", "*"}},
        {"<b>bold</b> <B>BOLD</B>", "<B>", "</b>", {"bold", "BOLD"}},
        {"nothing here", "<", ">", {}},
        {"【甲】【乙】", "【", "】", {"甲", "乙"}},
        // The trail byte of 81 5D looks like "]" but belongs to its character.
        {"[\x81]x]", "[", "]", {"\x81]x"}},
        {"<abcde><abc><a>", "<", ">", {"abc", "a"}, 3},
        {"<abc>", "<", ">", {}, -1},
        {"<a>", "<", ">", {"<PaS"}, 0, "P", "S", true},
        {"<a>", "<", ">", {"<PaS>"}, 0, "P", "S", true, true},
        {"<a>", "<", ">", {"PaS>"}, 0, "P", "S", false, true},
        {"<a>", "<", ">", {"<PaS"}, 5, "P", "S", true, true},
        {"<a>", "<", ">", {"PaS>"}, 5, "P", "S", false, true},
    };
    for (const ExtractCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Pre-filled so a row fails unless RegexExtractAll empties results first.
        TextArray results = {"left from before"};
        EXPECT_EQ(RegexExtractAll(c.text, c.startMark, c.endMark, results, c.maxLength, c.prefix,
                                  c.suffix, c.keepStartMark, c.keepEndMark),
                  Count(c.expected));
        EXPECT_EQ(results, c.expected);
    }
}

TEST(RegexExtract, TextMayBeAnItemOfTheResults) {
    TextArray results = {"-a-b-c-"};
    // results[0] is the searched text and is also cleared by the call. "-a-" uses up the dash
    // before b, so only a and c come out.
    EXPECT_EQ(RegexExtractAll(results[0], "-", "-", results), 2);
    EXPECT_EQ(results, (TextArray{"a", "c"}));
}

TEST(RegexExtract, LongPage) {
    Text page;
    for (int i = 0; i < 20000; ++i) page += "<item " + std::to_string(i) + ">\n";
    // The unclosed "<" before 200,000 characters makes the lazy group try every one of them, and
    // the matcher sizes its thread stack to the text length for this.
    page += "<" + Text(200000, 'x');
    TextArray results;
    ASSERT_EQ(RegexExtractAll(page, "<", ">", results), 20000);
    EXPECT_EQ(results.back(), "item 19999");
}

TEST(RegexExtract, EscapePatternText) {
    EXPECT_EQ(EscapePatternText("a?b*c+d[e]f(g)h{i}j"), R"(a\?b\*c\+d\[e\]f\(g\)h\{i\}j)");
    EXPECT_EQ(EscapePatternText(R"(.^$|\)"), R"(.^$|\)");
    // Here "[" and "(" are trail bytes of \x81 characters, so they stay unescaped.
    EXPECT_EQ(EscapePatternText("\x81[\x81("), "\x81[\x81(");
}

struct PairsCase {
    const char* text;
    std::optional<int> replaceCount;
    std::optional<int> startPosition;
    bool caseSensitive;
    std::vector<const char*> pairs;
    const char* expected;
};

TEST(RegexExtract, ReplacePairs) {
    // The first row replaces only one occurrence, and a start position of 0 is read as 1.
    const PairsCase cases[] = {
        {"a-b-c", 1, {}, false, {"-", "+"}, "a+b-c"},
        {"a-b-c", {}, 3, false, {"-", "+"}, "a-b+c"},
        {"a-b-c", {}, 0, false, {"-", "+"}, "a+b+c"},
        {"aXbxc", {}, {}, false, {"x", "_"}, "a_b_c"},
        {"aXbxc", {}, {}, true, {"x", "_"}, "aXb_c"},
        {"abc", {}, {}, false, {"a", "b", "b", "c"}, "ccc"},
        {"abc", {}, {}, false, {"", "x", "b", "y"}, "ayc"},
        {"12345", {}, {}, false, {"1", "a", "2", "b", "3", "c", "4", "d", "5", "e"}, "abcde"},
    };
    for (const PairsCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string_view> p(c.pairs.begin(), c.pairs.end());
        // Pads to ten views; the empty ones leave the unused pairs empty, and ReplacePairs skips
        // them.
        p.resize(10);
        EXPECT_EQ(ReplacePairs(c.text, c.replaceCount, c.startPosition, c.caseSensitive, p[0], p[1],
                               p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9]),
                  c.expected);
    }
}

}  // namespace
}  // namespace lunvexa
