#include "foundation/wrap_lines.h"

#include <gtest/gtest.h>

namespace lunvexa {
namespace {

// One unit per character, whatever its byte count.
int Characters(std::string_view text) {
    int n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

// The toolkit side is UTF-8 whatever the compiler makes of plain literals.
std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

TEST(WrapLinesTest, BreaksAtSpacesOrElseBetweenCharacters) {
    using Lines = std::vector<std::string>;
    const struct {
        std::string text;
        int width;
        Lines lines;
    } rows[] = {
        {"", 5, {""}},
        {U8(u8"短句"), 5, {U8(u8"短句")}},
        {U8(u8"文件更新失败请联系作者"), 4, {U8(u8"文件更新"), U8(u8"失败请联"), U8(u8"系作者")}},
        {"one two three", 8, {"one two", "three"}},
        {"one  two", 4, {"one", "two"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {U8(u8"请联系作者 报错代码"), 6, {U8(u8"请联系作者"), U8(u8"报错代码")}},
        {"a\r\n\r\nb\nc", 5, {"a", "", "b", "c"}},
        {U8(u8"第一行\r\n第二行很长很长"), 4, {U8(u8"第一行"), U8(u8"第二行很"), U8(u8"长很长")}},
        {"ab", 0, {"a", "b"}},  // at least one character a line
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.width);
        EXPECT_EQ(WrapLines(row.text, row.width, Characters), row.lines);
    }
}

// A box asks for one line more than it can hold, to learn whether it must
// cut; the text after the limit is never measured.
TEST(WrapLinesTest, StopsAfterTheLinesAskedFor) {
    using Lines = std::vector<std::string>;
    const struct {
        std::string text;
        std::size_t maxLines;
        Lines lines;
    } rows[] = {
        {"abcdefghij", 2, {"abcd", "efgh"}},
        {"ab\ncd\nef", 2, {"ab", "cd"}},
        {"ab\ncd", 5, {"ab", "cd"}},
        {"ab\n\ncd", 2, {"ab", ""}},
        {"abcd", 1, {"abcd"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(WrapLines(row.text, 4, Characters, row.maxLines), row.lines);
    }

    std::string huge(10'000'000, 'x');
    int measured = 0;
    const Lines two = WrapLines(
        huge, 4,
        [&](std::string_view part) {
            measured += static_cast<int>(part.size());
            return Characters(part);
        },
        2);
    EXPECT_EQ(two, (Lines{"xxxx", "xxxx"}));
    EXPECT_LT(measured, 100);
}

TEST(WrapLinesTest, EllipsisEndsALineWithinTheWidth) {
    const struct {
        std::string line;
        int width;
        std::string shown;
    } rows[] = {
        {"abcd", 4, U8(u8"abc…")}, {"ab", 4, U8(u8"ab…")},
        {"", 4, U8(u8"…")},        {U8(u8"文件更新"), 4, U8(u8"文件更…")},
        {"abcd", 0, U8(u8"…")},  // the mark stays even where nothing fits
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(WithEllipsis(row.line, row.width, Characters), row.shown);
    }
}

}  // namespace
}  // namespace lunvexa
