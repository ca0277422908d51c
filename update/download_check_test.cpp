#include <gtest/gtest.h>

#include "update/download_check.h"
#include "update/replace_restart.h"
#include "update/test_files.h"

namespace lunvexa {
namespace {

void PutLe(Bytes& b, std::size_t at, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i) & 0xFF);
}

Bytes Pe(std::uint16_t machine, std::uint16_t characteristics, std::uint32_t peAt = 0x80,
         std::size_t size = 0x200) {
    Bytes b(size, '\0');
    b.replace(0, 2, "MZ");
    PutLe(b, 0x3C, peAt, 4);
    if (std::size_t{peAt} + 24 <= size) {
        b.replace(peAt, 4, std::string("PE\0\0", 4));
        PutLe(b, peAt + 4, machine, 2);
        PutLe(b, peAt + 22, characteristics, 2);
    }
    return b;
}

Bytes Elf(char elfClass, char data, std::uint16_t type, std::uint16_t machine, std::size_t size = 64) {
    Bytes b(size < 20 ? 20 : size, '\0');
    b.replace(0, 4, "\x7f" "ELF");
    b[4] = elfClass;
    b[5] = data;
    PutLe(b, 16, type, 2);
    PutLe(b, 18, machine, 2);
    b.resize(size);
    return b;
}

TEST(DownloadCheck, WindowsProgramHeaders) {
    const struct {
        const char* what;
        Bytes head;
        bool program;
    } cases[] = {
        {"x86-64 program", Pe(0x8664, 0x0022), true},
        {"x86 program", Pe(0x014C, 0x0102), true},
        {"library", Pe(0x8664, 0x2022), false},
        {"not marked executable", Pe(0x8664, 0x0020), false},
        {"other machine", Pe(0xAA64, 0x0022), false},
        {"header offset past the data", Pe(0x8664, 0x0022, 0x1F0), false},
        {"header offset far out", Pe(0x8664, 0x0022, 0xFFFFFFF0u), false},
        {"too short", Pe(0x8664, 0x0022).substr(0, 0x3F), false},
        {"no MZ", "ZM" + Pe(0x8664, 0x0022).substr(2), false},
        {"text", Bytes(512, 'x'), false},
        {"empty", Bytes(), false},
        {"ELF", Elf(2, 1, 2, 62), false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsPeProgram(c.head, {0x8664, 0x014C}), c.program) << c.what;
}

TEST(DownloadCheck, LinuxProgramHeaders) {
    const struct {
        const char* what;
        Bytes head;
        bool program;
    } cases[] = {
        {"program", Elf(2, 1, 2, 62), true},
        {"position-independent program", Elf(2, 1, 3, 62), true},
        {"object file", Elf(2, 1, 1, 62), false},
        {"core dump", Elf(2, 1, 4, 62), false},
        {"32-bit", Elf(1, 1, 2, 62), false},
        {"big-endian", Elf(2, 2, 2, 62), false},
        {"other machine", Elf(2, 1, 2, 183), false},
        {"too short", Elf(2, 1, 2, 62, 63), false},
        {"PE", Pe(0x8664, 0x0022), false},
        {"script", "#!/bin/sh\n" + Bytes(100, ' '), false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsElfProgram(c.head, 62), c.program) << c.what;
}

TEST(DownloadCheck, OnlyAWholeDownloadOfANativeProgramMayReplace) {
    const Text marker = MarkerProgram();
    const Bytes head = ReadFileStart(marker, kExecutableHeadSize);
    ASSERT_TRUE(IsNativeProgram(head)) << marker;
    const std::optional<std::int64_t> size = FileSize(marker);
    ASSERT_TRUE(size.has_value());
    const auto whole = static_cast<std::int32_t>(*size);
    const struct {
        const char* what;
        std::int32_t reported;
        double announced;
        std::optional<std::int64_t> fileSize;
        Bytes head;
        bool replaces;
    } cases[] = {
        {"whole", whole, double(whole), size, head, true},
        {"stopped early", whole - 100, double(whole), size, head, false},
        {"size never announced", whole, 0.0, size, head, false},
        {"file shorter", whole, double(whole), *size - 1, head, false},
        {"file longer", whole, double(whole), *size + 1, head, false},
        {"file missing", whole, double(whole), std::nullopt, head, false},
        {"empty download", 0, 0.0, 0, Bytes(), false},
        {"not a program", whole, double(whole), size, Bytes(kExecutableHeadSize, 'x'), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsWholeNativeProgram(c.reported, c.announced, c.fileSize, c.head), c.replaces) << c.what;
}

}  // namespace
}  // namespace lunvexa
