// Reading back at an offset is what the update's signature check relies on:
// a read in the wrong place checks bytes that are not the program's.
#include "foundation/file_read_at.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#endif

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <string>

#include "testing/scratch_folder.h"

namespace lunvexa {
namespace {

UniqueFile OpenToRead(const std::string& path) {
#ifdef _WIN32
    return UniqueFile(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
#else
    return UniqueFile(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
#endif
}

Bytes NumberedBytes(std::size_t count) {
    Bytes bytes;
    for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(i % 251));
    return bytes;
}

TEST(ReadFileAt, GivesTheBytesAtTheOffsetAndStopsAtTheEnd) {
    const testing::ScratchFolder folder;
    const std::string path = folder.Path("numbered.bin");
    const Bytes contents = NumberedBytes(300);
    std::ofstream(path, std::ios::binary) << contents;
    const UniqueFile file = OpenToRead(path);
    ASSERT_TRUE(file);

    const struct {
        std::uint64_t offset;
        std::size_t count;
        Bytes expected;
    } cases[] = {
        {0, 10, contents.substr(0, 10)},
        {100, 50, contents.substr(100, 50)},
        {250, 100, contents.substr(250)},
        {0, 0, {}},
        {300, 10, {}},
        {1000, 10, {}},
        {std::numeric_limits<std::uint64_t>::max(), 10, {}},
        // After reads further on: an offset, not a position the handle keeps.
        {5, 3, contents.substr(5, 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadFileAt(file, c.offset, c.count), c.expected)
            << "offset " << c.offset << ", count " << c.count;
}

}  // namespace
}  // namespace lunvexa
