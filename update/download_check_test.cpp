/*
 * Tests the download checks on hand-built headers, on files of the running system, and on
 * downloads whose sizes disagree. The Pe and Elf builders write only the fields the checks read
 * into zeroed buffers. ElfLayout places a program header table, an interpreter name and a dynamic
 * section where a linker would, so each case can change a single fact. Each table-driven case
 * carries a label that is printed when its expectation fails.
 */
#include "update/download_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "foundation/process_files.h"
#include "testing/build_files.h"

namespace lunvexa {
namespace {

// Writes the low width bytes of value little-endian; it takes only 32 bits, so the layout builder
// passes only values that fit.
void PutLe(Bytes& b, std::size_t at, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// peAt is written at 0x3C even when the PE header would not fit in size bytes; the signature and
// fields are then left out, so the check must refuse on the offset alone.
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

Bytes Elf(char elfClass, char data, std::uint16_t type, std::uint16_t machine,
          std::size_t size = 64) {
    // Builds in at least 20 bytes so the machine field at 18 can be written, then cuts or pads to
    // size, which lets a case ask for a 63-byte header.
    Bytes b(size < 20 ? 20 : size, '\0');
    b.replace(0, 4,
              "\x7f"
              "ELF");
    b[4] = elfClass;
    b[5] = data;
    PutLe(b, 16, type, 2);
    PutLe(b, 18, machine, 2);
    b.resize(size);
    return b;
}

// A 64-bit x86-64 file with the program headers and dynamic entries asked
// for: enough of the layout a linker writes to tell a program from a library.
struct ElfLayout {
    // Type 3 is a shared object, the kind whose program status depends on its dynamic entries.
    std::uint16_t type = 3;
    std::uint64_t entry = 0x1040;
    bool interpreter = false;
    bool dynamic = true;
    std::uint64_t flags1 = 0;
    bool soname = false;
    std::uint64_t tableAt = 64;   // where the program headers lie
    std::uint64_t dynamicAt = 0;  // 0: right after the interpreter's name
};

constexpr std::uint64_t kDfPie = 0x08000000;

// The interpreter name always lies at 176, after room for two 56-byte headers. By default the
// dynamic section starts 32 bytes later at 208, past the 28 bytes of the name and its terminator.
// Only the segments asked for get headers, so with no interpreter the dynamic header comes first.
Bytes Elf(const ElfLayout& l) {
    Bytes b = Elf(2, 1, l.type, 62);
    PutLe(b, 6, 1, 1);
    PutLe(b, 24, static_cast<std::uint32_t>(l.entry), 4);
    const std::uint16_t count = (l.interpreter ? 1 : 0) + (l.dynamic ? 1 : 0);
    PutLe(b, 32, static_cast<std::uint32_t>(l.tableAt), 4);
    PutLe(b, 54, 56, 2);
    PutLe(b, 56, count, 2);
    const std::uint64_t interpAt = 64 + 56 * 2;
    const Bytes interp = "/lib64/ld-linux-x86-64.so.2";
    const std::uint64_t dynamicAt = l.dynamicAt != 0 ? l.dynamicAt : interpAt + 32;
    Bytes entries;
    auto add = [&](std::uint64_t tag, std::uint64_t value) {
        Bytes e(16, '\0');
        PutLe(e, 0, static_cast<std::uint32_t>(tag), 4);
        PutLe(e, 8, static_cast<std::uint32_t>(value), 4);
        entries += e;
    };
    // Every section opens with a string-table entry and closes with the end tag the checker needs;
    // the library-name and flags entries go between them.
    add(5, 0x400);  // string table
    if (l.soname) add(14, 1);
    if (l.flags1 != 0) add(0x6ffffffb, l.flags1);
    add(0, 0);
    // With tableAt = 1 << 20 the file grows to exactly that size, so the headers cannot fit and
    // are not written, and the checker cannot read a whole table.
    b.resize(std::max<std::uint64_t>(dynamicAt + entries.size(), l.tableAt), '\0');
    if (l.tableAt + 56 * count <= b.size()) {
        std::uint64_t at = l.tableAt;
        auto header = [&](std::uint32_t kind, std::uint64_t offset, std::uint64_t size) {
            PutLe(b, at, kind, 4);
            PutLe(b, at + 8, static_cast<std::uint32_t>(offset), 4);
            PutLe(b, at + 32, static_cast<std::uint32_t>(size), 4);
            at += 56;
        };
        if (l.interpreter) header(3, interpAt, interp.size() + 1);
        if (l.dynamic) header(2, dynamicAt, entries.size());
    }
    b.replace(interpAt, interp.size(), interp);
    b.replace(dynamicAt, entries.size(), entries);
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
    for (const auto& c : cases)
        EXPECT_EQ(IsPeProgram(c.head, {0x8664, 0x014C}), c.program) << c.what;
}

// The cut-off case ends at 216, eight bytes into the dynamic section at 208, so not one 16-byte
// entry can be read.
TEST(DownloadCheck, LinuxProgramHeaders) {
    const struct {
        const char* what;
        Bytes file;
        bool program;
    } cases[] = {
        {"program", Elf(2, 1, 2, 62), true},
        {"program with the layout of a linker", Elf(ElfLayout{.type = 2, .interpreter = true}),
         true},
        {"position-independent program", Elf(ElfLayout{.interpreter = true, .flags1 = kDfPie}),
         true},
        {"static position-independent program", Elf(ElfLayout{.flags1 = kDfPie}), true},
        {"position-independent program of an older linker", Elf(ElfLayout{.interpreter = true}),
         true},
        {"library that can also run, like libc",
         Elf(ElfLayout{.interpreter = true, .soname = true}), false},
        {"library", Elf(ElfLayout{.soname = true}), false},
        {"library without a name", Elf(ElfLayout{}), false},
        {"library with an entry point", Elf(ElfLayout{.entry = 0x2000, .soname = true}), false},
        {"position-independent flag without an entry point",
         Elf(ElfLayout{.entry = 0, .flags1 = kDfPie}), false},
        {"no dynamic section", Elf(ElfLayout{.interpreter = true, .dynamic = false}), false},
        {"program headers past the end",
         Elf(ElfLayout{.interpreter = true, .flags1 = kDfPie, .tableAt = 1 << 20}), false},
        {"dynamic section cut off", Elf(ElfLayout{.flags1 = kDfPie}).substr(0, 64 + 56 * 2 + 40),
         false},
        {"bare header of a library", Elf(2, 1, 3, 62), false},
        {"object file", Elf(2, 1, 1, 62), false},
        {"core dump", Elf(2, 1, 4, 62), false},
        {"32-bit", Elf(1, 1, 2, 62), false},
        {"big-endian", Elf(2, 2, 2, 62), false},
        {"other machine", Elf(2, 1, 2, 183), false},
        {"too short", Elf(2, 1, 2, 62, 63), false},
        {"PE", Pe(0x8664, 0x0022), false},
        {"script", "#!/bin/sh\n" + Bytes(100, ' '), false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsElfProgram(ReaderOf(c.file), 62), c.program) << c.what;
}

#ifndef _WIN32
// A file of the system that the process has mapped, by a part of its name.
Text MappedFile(const char* namePart) {
    // The mapped path starts at the first slash of each line; the first line whose path holds
    // namePart wins, and an empty result means nothing matched.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const std::size_t path = line.find('/');
        if (path != std::string::npos && line.find(namePart, path) != std::string::npos)
            return line.substr(path);
    }
    return {};
}

TEST(DownloadCheck, ProgramsAndLibrariesOfThisSystem) {
    const struct {
        Text path;
        bool program;
    } cases[] = {
        {"/bin/true", true},
        {MarkerProgram(), true},
        {MappedFile("/libc.so"), false},
        {MappedFile("/libm.so"), false},
        {MappedFile("/libstdc++.so"), false},
    };
    for (const auto& c : cases) {
        // Asserting a path first makes a library missing from the process fail the test, rather
        // than be checked as an empty path.
        ASSERT_FALSE(c.path.empty());
        EXPECT_EQ(IsNativeProgram(FileReader(c.path)), c.program) << c.path;
    }
}
#endif

// Uses a real program of this build so the header check passes, then varies the sizes one at a
// time to show that any disagreement refuses.
TEST(DownloadCheck, OnlyAWholeDownloadOfANativeProgramMayReplace) {
    const Text marker = MarkerProgram();
    const Bytes program = ReadFileStart(marker, 1 << 24);
    // Proves the marker passes on its own, so a refusal below can come only from the sizes or the
    // substituted bytes.
    ASSERT_TRUE(IsNativeProgram(ReaderOf(program))) << marker;
    const std::optional<std::int64_t> size = FileSize(marker);
    ASSERT_TRUE(size.has_value());
    const auto whole = static_cast<std::int32_t>(*size);
    const struct {
        const char* what;
        std::int32_t reported;
        std::int32_t written;
        double announced;
        std::optional<std::int64_t> fileSize;
        Bytes file;
        bool replaces;
    } cases[] = {
        {"whole", whole, whole, double(whole), size, program, true},
        {"stopped early", whole - 100, whole - 100, double(whole), size, program, false},
        // The file has its full length from the start: only the count of
        // bytes written shows the hole a short body leaves.
        {"short body", whole, whole - 4096, double(whole), size, program, false},
        {"bytes counted twice", whole, whole + 4096, double(whole), size, program, false},
        {"size never announced", whole, whole, 0.0, size, program, false},
        {"file shorter", whole, whole, double(whole), *size - 1, program, false},
        {"file longer", whole, whole, double(whole), *size + 1, program, false},
        {"file missing", whole, whole, double(whole), std::nullopt, program, false},
        {"empty download", 0, 0, 0.0, 0, Bytes(), false},
        {"not a program", whole, whole, double(whole), size, Bytes(kExecutableHeadSize, 'x'),
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsWholeNativeProgram(
                      {c.reported, c.written, c.announced, c.fileSize, ReaderOf(c.file)}),
                  c.replaces)
            << c.what;
}

}  // namespace
}  // namespace lunvexa
