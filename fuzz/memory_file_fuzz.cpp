// The memory file: header text read line by line, and length-prefixed
// records whose lengths come with the data.
#include <vector>

#include "foundation/memory_file.h"
#include "fuzz/fuzz_check.h"

using namespace lunvexa;
using namespace lunvexa::fuzz;

namespace {

// Walking by characters, no terminator stands alone in a line: a byte of 0x80
// or above takes the next one with it, even a line feed.
bool NoTerminatorInside(std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c == 0x0A || c == 0x00 || c == 0x1A) return false;
        if (IsLeadByte(c)) ++i;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = AsText(data, size);

    MemoryFile lines;
    lines.WriteText(bytes);
    lines.SeekToStart();
    while (!lines.AtEnd()) {
        const std::size_t before = lines.Position();
        const Text line = lines.ReadLine();
        FUZZ_CHECK(lines.Position() > before && lines.Position() <= size);
        FUZZ_CHECK(NoTerminatorInside(line));
        FUZZ_CHECK(line.size() <= lines.Position() - before);
    }

    // Records: the first byte says how many to read, the rest is the data.
    if (size == 0) return 0;
    MemoryFile records;
    records.WriteText(bytes.substr(1));
    records.SeekToStart();
    std::vector<Bytes> values(data[0] % 8 + 1);
    std::size_t used = 0;
    for (int round = 0; round < 64; ++round) {
        const std::size_t before = records.Position();
        if (!records.ReadData(values)) {
            FUZZ_CHECK(records.Position() == before);
            break;
        }
        std::size_t expected = 0;
        for (const Bytes& v : values) expected += 4 + v.size();
        FUZZ_CHECK(records.Position() - before == expected);
        used += expected;
        FUZZ_CHECK(used <= records.Length());
    }

    // What is written is read back the same.
    MemoryFile again;
    std::vector<Bytes> written;
    for (std::size_t at = 1; at < size; at += 1 + data[at] % 32)
        written.emplace_back(bytes.substr(at, 1 + data[at] % 32));
    again.WriteData(written);
    again.SeekToStart();
    std::vector<Bytes> read(written.size());
    FUZZ_CHECK(again.ReadData(read) && read == written && again.AtEnd());
    return 0;
}
