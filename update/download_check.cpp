/*
 * Decides whether a finished download may replace the running program. JudgeDownload first needs
 * IsWholeDownload to find that all four sizes agree, then needs CheckSignedProgram to verify the
 * signature trailer. Only after both pass does it look at headers, and it reads them through a
 * reader clipped to the signed length, so the trailer can never be taken as part of the program.
 * IsNativeProgram picks the PE check on Windows or the ELF check elsewhere at compile time, using
 * this processor's machine codes.
 */
#include "update/download_check.h"

#include <algorithm>

#include "update/program_signature.h"

namespace lunvexa {
namespace {

// Builds a little-endian unsigned number by walking from the last byte down, so bytes 34 12 with
// width 2 give 0x1234; the caller must keep at + width inside bytes, since nothing here checks it.
std::uint64_t ReadLe(std::string_view bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// IsPeProgram needs the first bit set and the second clear, so a library is refused even when it
// is also marked executable.
constexpr std::uint16_t kPeExecutableImage = 0x0002;
constexpr std::uint16_t kPeDll = 0x2000;

// Bounds on what a download may make the check read.
constexpr std::uint64_t kMostProgramHeaders = 512;
constexpr std::uint64_t kMostDynamicBytes = 64 * 1024;

struct ElfSegments {
    bool interpreter = false;
    std::optional<std::uint64_t> dynamicAt;
    std::uint64_t dynamicSize = 0;
};

// Reads the program header table, whose offset, entry size and count sit at header offsets 32, 54
// and 56. Entries under 56 bytes, an empty table, more than kMostProgramHeaders entries, or a
// table the reader cannot return whole are all refused. If several dynamic segments appear, the
// last one found is kept.
std::optional<ElfSegments> ReadSegments(const FileBytesAt& read, std::string_view header) {
    constexpr std::uint32_t kDynamic = 2, kInterpreter = 3;
    constexpr std::uint64_t kEntrySize = 56;
    const std::uint64_t at = ReadLe(header, 32, 8);
    const std::uint64_t entrySize = ReadLe(header, 54, 2);
    const std::uint64_t count = ReadLe(header, 56, 2);
    // Both factors are 16-bit, and the count cap bounds the table read at 65535 × 512 bytes.
    if (entrySize < kEntrySize || count == 0 || count > kMostProgramHeaders) return std::nullopt;
    const Bytes table = read(at, static_cast<std::size_t>(entrySize * count));
    if (table.size() != entrySize * count) return std::nullopt;
    ElfSegments found;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = static_cast<std::size_t>(i * entrySize);
        const auto kind = ReadLe(table, entry, 4);
        if (kind == kInterpreter) found.interpreter = true;
        if (kind == kDynamic) {
            // Offset 8 of an entry holds the segment's file offset, and offset 32 holds its size
            // in the file.
            found.dynamicAt = ReadLe(table, entry + 8, 8);
            found.dynamicSize = ReadLe(table, entry + 32, 8);
        }
    }
    return found;
}

struct DynamicFacts {
    bool positionIndependentProgram = false;
    bool libraryName = false;
};

// Walks 16-byte tag/value pairs within at most kMostDynamicBytes, noting a library-name entry and
// a flags entry with the position-independent bit. It succeeds only on reaching the end tag, so a
// 24-byte read, which holds just one whole pair, yields nullopt.
std::optional<DynamicFacts> ReadDynamic(const FileBytesAt& read, std::uint64_t at,
                                        std::uint64_t size) {
    constexpr std::uint64_t kEnd = 0, kLibraryName = 14, kFlags1 = 0x6ffffffb, kPie = 0x08000000;
    const Bytes entries = read(at, static_cast<std::size_t>(std::min(size, kMostDynamicBytes)));
    DynamicFacts facts;
    for (std::size_t e = 0; e + 16 <= entries.size(); e += 16) {
        const std::uint64_t tag = ReadLe(entries, e, 8);
        if (tag == kEnd) return facts;
        if (tag == kLibraryName) facts.libraryName = true;
        if (tag == kFlags1 && (ReadLe(entries, e + 8, 8) & kPie) != 0)
            facts.positionIndependentProgram = true;
    }
    return std::nullopt;  // no end mark within what could be read
}

}  // namespace

// The reader owns its bytes; a read at or past the end is empty, and one running over the end is
// cut short by substr.
FileBytesAt ReaderOf(Bytes bytes) {
    return [bytes = std::move(bytes)](std::uint64_t offset, std::size_t count) -> Bytes {
        if (offset >= bytes.size()) return {};
        return bytes.substr(static_cast<std::size_t>(offset), count);
    };
}

// The four bytes at 0x3C locate the PE signature. The machine sits 4 bytes after it and the
// characteristics 22 bytes after it, so 24 bytes from the signature must be present.
bool IsPeProgram(std::string_view head, std::initializer_list<std::uint16_t> machines) {
    if (head.size() < 0x40 || head.substr(0, 2) != "MZ") return false;
    const std::size_t pe = ReadLe(head, 0x3C, 4);
    // Testing pe against the size first keeps the subtraction from wrapping: with pe = 0xFFFFFFF0
    // and 512 bytes, the first test already refuses.
    if (pe > head.size() || head.size() - pe < 24) return false;
    if (head.substr(pe, 4) != std::string_view("PE\0\0", 4)) return false;
    const auto machine = static_cast<std::uint16_t>(ReadLe(head, pe + 4, 2));
    const auto characteristics = ReadLe(head, pe + 22, 2);
    return std::find(machines.begin(), machines.end(), machine) != machines.end() &&
           (characteristics & kPeExecutableImage) != 0 && (characteristics & kPeDll) == 0;
}

// An executable type passes on its header alone. A shared object must also have a nonzero entry
// point at offset 24 and a readable dynamic segment.
bool IsElfProgram(const FileBytesAt& read, std::uint16_t machine) {
    constexpr int kClass64 = 2, kLittleEndian = 1, kExecutable = 2, kShared = 3;
    const Bytes header = read(0, 64);
    if (header.size() < 64 || header.substr(0, 4) !=
                                  "\x7f"
                                  "ELF")
        return false;
    if (header[4] != kClass64 || header[5] != kLittleEndian || ReadLe(header, 18, 2) != machine)
        return false;
    const auto type = ReadLe(header, 16, 2);
    if (type == kExecutable) return true;
    // A shared object is a program only when the linker marked it as one;
    // linkers older than that mark leave an interpreter and no library name.
    if (type != kShared || ReadLe(header, 24, 8) == 0) return false;
    const std::optional<ElfSegments> segments = ReadSegments(read, header);
    if (!segments || !segments->dynamicAt) return false;
    const std::optional<DynamicFacts> dynamic =
        ReadDynamic(read, *segments->dynamicAt, segments->dynamicSize);
    if (!dynamic) return false;
    return dynamic->positionIndependentProgram || (segments->interpreter && !dynamic->libraryName);
}

bool IsNativeProgram(const FileBytesAt& read) {
#if defined(_WIN32) && defined(__x86_64__)
    return IsPeProgram(read(0, kExecutableHeadSize), {0x8664, 0x014C});
#elif defined(_WIN32) && defined(__aarch64__)
    return IsPeProgram(read(0, kExecutableHeadSize), {0xAA64});
#elif defined(_WIN32)
    return IsPeProgram(read(0, kExecutableHeadSize), {0x014C});
#elif defined(__x86_64__)
    return IsElfProgram(read, 62);
#elif defined(__aarch64__)
    return IsElfProgram(read, 183);
#else
#error "no program format known for this processor"
#endif
}

// An empty fileSize never compares equal, and requiring more than zero refuses an empty download
// even when all four sizes agree at zero.
bool IsWholeDownload(const FinishedDownload& d) {
    const std::int32_t whole = d.writtenBytes;
    return whole > 0 && static_cast<double>(whole) == d.announcedSize && d.reportedSize == whole &&
           d.fileSize == whole;
}

bool IsWholeNativeProgram(const FinishedDownload& d) {
    return IsWholeDownload(d) && IsNativeProgram(d.read);
}

// A refusal carries the reason from the first step that fails; on success, programSize excludes
// the trailer.
UpdateVerdict JudgeDownload(const FinishedDownload& d, std::string_view publicKey) {
    if (!IsWholeDownload(d)) return {std::nullopt, "the download is not whole"};
    const SignedProgram signedProgram =
        CheckSignedProgram(d.read, static_cast<std::uint64_t>(*d.fileSize), publicKey);
    if (!signedProgram.programSize) return {std::nullopt, signedProgram.refusal};
    const std::uint64_t size = *signedProgram.programSize;
    const FileBytesAt program = [read = d.read, size](std::uint64_t offset, std::size_t count) {
        if (offset >= size) return Bytes();
        return read(offset,
                    static_cast<std::size_t>(std::min<std::uint64_t>(count, size - offset)));
    };
    if (!IsNativeProgram(program))
        return {std::nullopt, "the signed file is not a program for this system"};
    return {static_cast<std::int64_t>(size), {}};
}

}  // namespace lunvexa
