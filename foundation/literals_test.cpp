// The program's own texts are GBK bytes at run time, on both builds.
#include <gtest/gtest.h>

#include "foundation/text.h"

namespace lunvexa {
namespace {

TEST(Literals, ChineseTextsAreGbk) {
    EXPECT_EQ(Text("解析失败"), "\xBD\xE2\xCE\xF6\xCA\xA7\xB0\xDC");
    EXPECT_EQ(Text("复制"), "\xB8\xB4\xD6\xC6");
    EXPECT_EQ(Text("＂"), "\xA3\xA2");
    EXPECT_EQ(TextLength("初始化成功！"), 12);
}

}  // namespace
}  // namespace lunvexa
