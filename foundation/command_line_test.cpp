/*
 * Splits a table of lines and compares each result with its expected arguments, then joins the
 * quoted forms of tricky arguments into one line and checks that it splits back to them.
 */
#include "foundation/command_line.h"

#include <gtest/gtest.h>

namespace lunvexa {
namespace {

// The cases cover an unclosed quote, which runs to the line's end, and a backslash before a blank,
// which stays literal.
TEST(CommandLine, SplitsLikeTheWindowsCommandLine) {
    const struct {
        const char* line;
        TextArray arguments;
    } cases[] = {
        {"", {}},
        {"  \t ", {}},
        {"/bin/sh  script", {"/bin/sh", "script"}},
        {"\"C:\\Documents and Settings\\x\\1.bat\"", {"C:\\Documents and Settings\\x\\1.bat"}},
        {"a\"b c\"d e", {"ab cd", "e"}},
        {"\"\" x", {"", "x"}},
        {"a\\\"b", {"a\"b"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"\"a\\\\\"", {"a\\"}},
        {"C:\\dir\\ next", {"C:\\dir\\", "next"}},
        {"\"open", {"open"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.arguments) << c.line;
}

TEST(CommandLine, QuotedArgumentsComeBackUnchanged) {
    const TextArray arguments = {"plain",        "",           "two words",
                                 "tab\there",    "say \"hi\"", "C:\\dir\\",
                                 "C:\\my dir\\", "a\\\\\"b",   "/tmp/x y/z\\"};
    Text line;
    // Each quoted argument is put after a blank, so the line starts with one, which splitting
    // skips.
    for (const Text& a : arguments) line = ConcatText(line, " ", QuoteArgument(a));
    EXPECT_EQ(SplitCommandLine(line), arguments) << line;
    EXPECT_EQ(QuoteArgument("plain"), "plain");
}

}  // namespace
}  // namespace lunvexa
