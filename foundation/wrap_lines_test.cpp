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

}  // namespace
}  // namespace lunvexa
