/*
 * Tests RegexMatcher through its public readers: match and group texts with their byte offsets in
 * GBK text, and the empty results and -1 offsets for anything missing. It also checks how the
 * search options and the ASCII-only character classes decide the match count, how each replacement
 * token expands, and that offsets stay in bytes when the text is malformed.
 */
#include "extract/regex_matcher.h"

#include <gtest/gtest.h>

namespace lunvexa {
namespace {

TEST(RegexMatcher, MatchesGroupsAndByteOffsets) {
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.Search(R"((\d+)-(\d+))", "中文 1-2 文 33-44"));
    EXPECT_EQ(matcher.GetPattern(), R"((\d+)-(\d+))");
    EXPECT_EQ(matcher.MatchCount(), 2);
    EXPECT_EQ(matcher.SubMatchCount(), 2);
    int offset = 0;
    EXPECT_EQ(matcher.MatchText(1, &offset), "1-2");
    // 中 and 文 take two bytes each, so "1-2" starts at byte 5, not at character 3.
    EXPECT_EQ(offset, 5);
    EXPECT_EQ(matcher.MatchText(2, &offset), "33-44");
    EXPECT_EQ(offset, 12);
    EXPECT_EQ(matcher.SubMatchText(2, 2, &offset), "44");
    EXPECT_EQ(offset, 15);
    EXPECT_EQ(matcher.SubMatchText(1, 1), "1");
}

TEST(RegexMatcher, MissingMatchesAndGroupsAreEmpty) {
    RegexMatcher matcher;
    EXPECT_EQ(matcher.GetPattern(), "");
    EXPECT_EQ(matcher.MatchCount(), 0);
    EXPECT_EQ(matcher.SubMatchCount(), 0);
    EXPECT_EQ(matcher.ReplaceAll("x"), "");
    ASSERT_TRUE(matcher.Search("(x)?y", "y"));
    int offset = 0;
    // (x)? took no part in the match on "y", SubMatchText refuses group 0, group 2 does not exist,
    // and matches 0 and 2 are out of range.
    for (auto [match, group] : {std::pair{1, 1}, {1, 0}, {1, 2}, {0, 1}, {2, 1}}) {
        EXPECT_EQ(matcher.SubMatchText(match, group, &offset), "");
        EXPECT_EQ(offset, -1);
    }
    EXPECT_EQ(matcher.MatchText(2, &offset), "");
    EXPECT_EQ(offset, -1);
}

TEST(RegexMatcher, InvalidPatternLeavesNoMatches) {
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.Search("a", "aaa"));
    // The failed search drops the earlier matches but still records its pattern.
    EXPECT_FALSE(matcher.Search("(", "aaa"));
    EXPECT_EQ(matcher.GetPattern(), "(");
    EXPECT_EQ(matcher.MatchCount(), 0);
    EXPECT_EQ(matcher.ReplaceAll("x"), "");
}

struct OptionCase {
    const char* pattern;
    const char* text;
    bool caseSensitive;
    bool multiline;
    bool global;
    int count;
};

TEST(RegexMatcher, Options) {
    // Case is ignored and ^ works per line by default. Classes and case folding are ASCII only, so
    // \w+ finds just ab_1, \d skips the full-width digit, \s finds only the ASCII space, and "ａ"
    // does not match "Ａ".
    const OptionCase cases[] = {
        {"b", "ABC", false, true, true, 1},
        {"b", "ABC", true, true, true, 0},
        {"^b", "a\nb", false, true, true, 1},
        {"^b", "a\nb", false, false, true, 0},
        {"a", "aaa", false, true, true, 3},
        {"a", "aaa", false, true, false, 1},
        // "." stops at either line-break character.
        {"a.b", "a\rb a\nb a b", false, true, true, 1},
        {"ａ", "Ａ", false, true, true, 0},
        {R"(\w+)", "中文ab_1２", false, true, true, 1},
        {R"(\d)", "１2", false, true, true, 1},
        {R"(\s)", "　 ", false, true, true, 1},
        {"[a-z]", "Q", false, true, true, 1},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        RegexMatcher matcher;
        ASSERT_TRUE(matcher.Search(c.pattern, c.text, c.caseSensitive, c.multiline, c.global));
        EXPECT_EQ(matcher.MatchCount(), c.count);
    }
}

TEST(RegexMatcher, ReplaceAll) {
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.Search(R"((\w)(\w)?)", "中 ab 文 c"));
    // The second group may be empty, so "c" alone leaves $2 empty. "$3" names no group and stays
    // literal, and "$10" reads as group 1 followed by a 0.
    const std::pair<const char*, const char*> cases[] = {
        {"[$2$1]", "中 [ba] 文 [c]"}, {"$&$&", "中 abab 文 cc"},
        {"$$", "中 $ 文 $"},          {"$3", "中 $3 文 $3"},
        {"$10", "中 a0 文 c0"},       {"$`|", "中 中 | 文 中 ab 文 |"},
        {"$'", "中  文 c 文 "},       {"x$", "中 x$ 文 x$"},
        {"在$1", "中 在a 文 在c"},    {"", "中  文 "},
    };
    for (const auto& [replacement, expected] : cases) {
        SCOPED_TRACE(replacement);
        EXPECT_EQ(matcher.ReplaceAll(replacement), expected);
    }
    // Only the first match without the global option; bytes outside the
    // matches stay as they were, even where they are no valid GBK.
    ASSERT_TRUE(matcher.Search("a",
                               "\xFF"
                               "a\x81"
                               "a",
                               false, true, false));
    // Only byte 1 is replaced; \xFF and the pair begun by \x81 are copied from the stored text as
    // they were.
    EXPECT_EQ(matcher.ReplaceAll("b"),
              "\xFF"
              "b\x81"
              "a");
}

TEST(RegexMatcher, MalformedTextKeepsOffsetsInBytes) {
    RegexMatcher matcher;
    // \x81 takes the newline as its trail byte, so b is character 2 counting from 0, yet it sits
    // at byte 3.
    ASSERT_TRUE(matcher.Search("b", "\xFF\x81\nb"));
    int offset = 0;
    EXPECT_EQ(matcher.MatchText(1, &offset), "b");
    EXPECT_EQ(offset, 3);
}

TEST(RegexMatcher, CopyKeepsItsOwnResults) {
    RegexMatcher first;
    ASSERT_TRUE(first.Search("b+", "abbc"));
    // The copy holds its own matches, text and offsets, so a later search on the original leaves
    // the copy as it was.
    RegexMatcher second = first;
    ASSERT_TRUE(first.Search("c", "ccc"));
    EXPECT_EQ(second.MatchCount(), 1);
    EXPECT_EQ(second.MatchText(1), "bb");
    EXPECT_EQ(second.GetPattern(), "b+");
    EXPECT_EQ(second.ReplaceAll("-"), "a-c");
}

}  // namespace
}  // namespace lunvexa
