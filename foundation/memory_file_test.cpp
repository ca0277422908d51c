/*
 * Tests MemoryFile by writing bytes, rewinding and reading back: line terminators, lead bytes,
 * overwriting, and how ReadData answers short or hostile input.
 */
#include "foundation/memory_file.h"

#include <gtest/gtest.h>

namespace lunvexa {
namespace {

// WriteText leaves the position after the bytes, so it is rewound before reading.
MemoryFile FileWith(std::string_view bytes) {
    MemoryFile f;
    f.WriteText(bytes);
    f.SeekToStart();
    return f;
}

std::vector<Text> AllLines(MemoryFile& f) {
    std::vector<Text> lines;
    while (!f.AtEnd(false)) lines.push_back(f.ReadLine());
    return lines;
}

TEST(MemoryFileLines, Terminators) {
    auto f = FileWith("a\r\nb\n");
    EXPECT_EQ(f.ReadLine(), "a");
    EXPECT_EQ(f.ReadLine(), "b");
    EXPECT_TRUE(f.AtEnd(false));
    // Past the end ReadLine gives an empty line and stays at the end.
    EXPECT_EQ(f.ReadLine(), "");

    auto g = FileWith("x\r\r\n");
    // Only one trailing CR is dropped.
    EXPECT_EQ(g.ReadLine(), "x\r");
}

TEST(MemoryFileLines, NulAndEofBytesEndTheLineAndTheLoop) {
    auto f =
        FileWith(std::string_view("a\0b\x1A"
                                  "c",
                                  5));
    // AtEnd(true) takes a 0x00 at the position as the end; AtEnd(false) does not, which is how
    // AllLines reaches c.
    EXPECT_TRUE(FileWith(std::string_view("\0", 1)).AtEnd(true));
    EXPECT_EQ(AllLines(f), (std::vector<Text>{"a", "b", "c"}));
}

TEST(MemoryFileLines, TrailByteIsNeverALineFeed) {
    // With 0x81 as a lead byte, the 0x0A after it is its trail byte, so the line runs on to the
    // real LF.
    auto f = FileWith(
        "\x81\x0A"
        "z\n");
    EXPECT_EQ(f.ReadLine(),
              "\x81\x0A"
              "z");
}

TEST(MemoryFileLines, WritingOverwritesAndExtends) {
    MemoryFile f;
    f.WriteText("abcdef");
    f.SeekToStart();
    f.WriteText("XY");
    EXPECT_EQ(f.Length(), 6u);
    f.SeekToStart();
    EXPECT_EQ(f.ReadLine(), "XYcdef");
}

TEST(MemoryFileData, RoundTripAndShortArrays) {
    const std::vector<Bytes> three = {Bytes("a\0b", 3), "", "ccc"};
    MemoryFile f;
    f.WriteData(three);

    f.SeekToStart();
    std::vector<Bytes> all(3);
    EXPECT_TRUE(f.ReadData(all));
    EXPECT_EQ(all, three);

    f.SeekToStart();
    std::vector<Bytes> two(2);
    EXPECT_TRUE(f.ReadData(two));
    EXPECT_EQ(two, (std::vector<Bytes>{three[0], three[1]}));

    f.SeekToStart();
    std::vector<Bytes> four(4, "old");
    // Three records are there, four asked for: the missing fourth length fails the read and
    // rewinds to 0.
    EXPECT_FALSE(f.ReadData(four));
    EXPECT_EQ(f.Position(), 0u);
    EXPECT_EQ(four[2], "ccc");  // read before the data ran out
    EXPECT_EQ(four[3], "old");
}

TEST(MemoryFileData, HostileLengthsReadNothing) {
    // A length of 0x7FFFFFFF over three bytes, a length of 5 over two, and a length field only two
    // bytes long.
    for (std::string_view bad : {std::string_view("\xFF\xFF\xFF\x7F"
                                                  "abc",
                                                  7),
                                 std::string_view("\x05\x00\x00\x00"
                                                  "ab",
                                                  6),
                                 std::string_view("\x01\x00", 2)}) {
        auto f = FileWith(bad);
        std::vector<Bytes> v(1, "keep");
        EXPECT_FALSE(f.ReadData(v));
        EXPECT_EQ(v[0], "keep");
        EXPECT_EQ(f.Position(), 0u);
    }
}

}  // namespace
}  // namespace lunvexa
