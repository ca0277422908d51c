#include "foundation/wiped_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace lunvexa {
namespace {

// Whether the bytes at the address, as many as the secret has, still spell
// any character of it. The buffer stays allocated after a wipe, so reading
// it is sound.
template <typename Char>
bool HoldsAnyOf(const Char* at, const std::basic_string<Char>& secret) {
    return std::any_of(at, at + secret.size(), [](Char c) { return c != Char{}; });
}

TEST(WipedText, WipeOverwritesEveryByteAndKeepsTheBuffer) {
    const struct {
        const char* what;
        std::string secret;
    } cases[] = {
        {"a short string, in the string's own buffer", "BDUSS=short"},
        {"a long string, on the heap", "BDUSS=" + std::string(200, 'x') + "; STOKEN=y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.secret;
        const char* buffer = text.data();
        Wipe(text);
        EXPECT_TRUE(text.empty());
        ASSERT_EQ(text.data(), buffer);
        EXPECT_FALSE(HoldsAnyOf(buffer, c.secret));
    }
}

TEST(WipedText, WipeCoversWhatAShortenedStringStillHolds) {
    std::string text = "BDUSS=" + std::string(100, 'z');
    const std::string secret = text;
    const char* buffer = text.data();
    text.resize(3);  // the rest stays in the buffer, past the size
    Wipe(text);
    ASSERT_EQ(text.data(), buffer);
    EXPECT_FALSE(HoldsAnyOf(buffer, secret));
}

TEST(WipedText, WideTextIsWipedToo) {
    std::wstring text(64, L'\x5bc6');
    const std::wstring secret = text;
    const wchar_t* buffer = text.data();
    Wipe(text);
    ASSERT_EQ(text.data(), buffer);
    EXPECT_FALSE(HoldsAnyOf(buffer, secret));
}

TEST(WipedText, TakingAndMovingLeaveNoCopyBehind) {
    for (const std::string& secret : {std::string("BDUSS=tiny"), "BDUSS=" + std::string(90, 'q')}) {
        SCOPED_TRACE(secret.size());
        std::string source = secret;
        const char* sourceBuffer = source.data();
        const bool onTheHeap = source.capacity() > std::string().capacity();
        WipedText taken(std::move(source));
        EXPECT_EQ(taken.get(), secret);
        EXPECT_TRUE(source.empty());
        // A heap buffer went along with the text; a short one stayed and is wiped.
        if (!onTheHeap) {
            EXPECT_FALSE(HoldsAnyOf(sourceBuffer, secret));
        }
        WipedText moved(std::move(taken));
        EXPECT_EQ(moved.get(), secret);
        EXPECT_TRUE(taken.get().empty());
        if (!onTheHeap) {
            EXPECT_FALSE(HoldsAnyOf(taken.get().data(), secret));
        }
    }
}

}  // namespace
}  // namespace lunvexa
