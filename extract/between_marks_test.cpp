/*
 * Checks the three mark-based extractors against tables of text, marks and expected result, with
 * each row traced by its text. The tables pin down the edge cases: a missing start or end mark, an
 * empty span, case handling and start positions. They also cover marks that first appear on the
 * trail byte of a double-byte character, which must be skipped.
 */
#include "extract/between_marks.h"

#include <gtest/gtest.h>

namespace lunvexa {
namespace {

struct BetweenCase {
    const char* text;
    const char* startMark;
    const char* endMark;
    const char* expected;
};

TEST(BetweenMarks, ExtractBetween) {
    // ExtractBetween is case sensitive, so "UK" misses uk". It takes the first start mark it
    // finds, so "shareuk": already holds the mark uk": and yields 7.
    const BetweenCase cases[] = {
        {R"({"uk":123,"n":1})", "uk\":", ",", "123"},
        {R"({"id":1,"n":2})", "uk\":", ",", ""},
        {R"(x "uk":)", "uk\":", ",", ""},
        {R"("uk":123)", "uk\":", ",", ""},
        {R"("uk":1,"uk":2,)", "uk\":", ",", "1"},
        {R"("shareuk":7,"uk":8,)", "uk\":", ",", "7"},
        {R"("uk":,)", "uk\":", ",", ""},
        {R"("UK":1,)", "uk\":", ",", ""},
        // "Ax=" first appears starting on the trail byte of B0 41.
        {"\xB0"
         "Ax=1;Ax=2;",
         "Ax=", ";", "2"},
        {"", "a", "b", ""},
    };
    for (const BetweenCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ExtractBetween(c.text, c.startMark, c.endMark), c.expected);
    }
}

struct BetweenFromCase {
    const char* text;
    const char* startMark;
    const char* endMark;
    std::optional<int> startPosition;
    bool caseSensitive;
    const char* expected;
};

TEST(BetweenMarks, ExtractBetweenFrom) {
    // ExtractBetweenFrom ignores case by default. A start position of 0 or 1 searches from the
    // first byte. Position 3 falls on "1", so the first a= found is the second one, and 99 lies
    // past the end.
    const BetweenFromCase cases[] = {
        {"Accept: x\r\nUser-Agent: Prod/1.0\r\nX: y\r\n",
         "User-Agent:",
         "\r\n",
         {},
         false,
         " Prod/1.0"},
        {"Accept: x\r\nUser-Agent: Prod/1.0", "User-Agent:", "\r\n", {}, false, ""},
        {"user-agent: a\r\n", "User-Agent:", "\r\n", {}, false, " a"},
        {"user-agent: a\r\n", "User-Agent:", "\r\n", {}, true, ""},
        {R"("UK":1,)", "uk\":", ",", {}, false, "1"},
        {"a=1;a=2;", "a=", ";", 0, false, "1"},
        {"a=1;a=2;", "a=", ";", 1, false, "1"},
        {"a=1;a=2;", "a=", ";", 3, false, "2"},
        {"a=1;a=2;", "a=", ";", 99, false, ""},
        {"a=;", "a=", ";", {}, false, ""},
    };
    for (const BetweenFromCase& c : cases) {
        SCOPED_TRACE(c.text);
        Text startMark = c.startMark, endMark = c.endMark;
        EXPECT_EQ(ExtractBetweenFrom(c.text, startMark, endMark, c.startPosition, c.caseSensitive),
                  c.expected);
        // A mark without the quote token must come back unchanged after being written back.
        EXPECT_EQ(startMark, c.startMark);
    }
}

TEST(BetweenMarks, QuoteTokenIsWrittenBack) {
    Text startMark = "#引号key#引号:#引号", endMark = "#引号";
    EXPECT_EQ(ExtractBetweenFrom(R"({"key":"v","k":"w"})", startMark, endMark), "v");
    EXPECT_EQ(startMark, "\"key\":\"");
    EXPECT_EQ(endMark, "\"");
}

struct BeforeCase {
    const char* text;
    const char* mark;
    std::optional<int> startPosition;
    bool ignoreCase;
    const char* expected;
};

TEST(BetweenMarks, TextBeforeMark) {
    // TextBeforeMark reads a negative start position as 1. In "\xB0;ab;c" the first ";" is taken
    // as the trail byte of the character begun by B0, so the result runs up to the second ";".
    const BeforeCase cases[] = {
        {"name=value; path=/; HttpOnly", ";", {}, false, "name=value"},
        {"name=value", ";", {}, false, ""},
        {"abcXdef", "x", {}, false, ""},
        {"abcXdef", "x", {}, true, "abc"},
        {"a;b;c", ";", 3, false, "a;b"},
        {"a;b;c", ";", -4, false, "a"},
        {"\xB0;ab;c", ";", {}, false, "\xB0;ab"},
        {"", ";", {}, false, ""},
    };
    for (const BeforeCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextBeforeMark(c.text, c.mark, c.startPosition, c.ignoreCase), c.expected);
    }
}

}  // namespace
}  // namespace lunvexa
