// aria2's answer to an addUri call, and a server's file name made safe: what
// comes back is a download id or printable words, and a name that stays one
// path segment on every system.
#include <algorithm>
#include <cctype>

#include "command_line/aria2.h"
#include "command_line/file_names.h"
#include "fuzz/fuzz_check.h"

using namespace lunvexa;
using namespace lunvexa::fuzz;

namespace {

bool Printable(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

void CheckName(std::string_view name, NameRules rules) {
    const std::optional<Text> safe = SafeFileName(name, rules);
    if (!safe) return;
    FUZZ_CHECK(!safe->empty() && safe->size() <= kMostNameBytes);
    FUZZ_CHECK(safe->front() != '.' && safe->front() != '-' && safe->front() != ' ');
    FUZZ_CHECK(safe->find_first_of("/\\") == Text::npos);
    FUZZ_CHECK(std::none_of(safe->begin(), safe->end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    }));
    if (rules == NameRules::Windows) {
        FUZZ_CHECK(safe->find_first_of("<>:\"|?*") == Text::npos);
        FUZZ_CHECK(safe->back() != '.' && safe->back() != ' ');
    }
    // A safe name is its own safe name, so nothing depends on how often it is made safe.
    FUZZ_CHECK(SafeFileName(*safe, rules) == safe);
    const Aria2Entry entry{"http://d.example/a", *safe, {}};
    FUZZ_CHECK(!Aria2EntryFault(entry));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = AsText(data, size);
    const Aria2Answer answer = ReadAddUriReply(bytes, 1);
    if (!answer.gid.empty()) {
        FUZZ_CHECK(answer.error.empty() && answer.gid.size() == 16);
        FUZZ_CHECK(std::all_of(answer.gid.begin(), answer.gid.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c));
        }));
    } else {
        FUZZ_CHECK(!answer.error.empty() && answer.error.size() <= 240 && Printable(answer.error));
    }
    CheckName(bytes, NameRules::Posix);
    CheckName(bytes, NameRules::Windows);
    return 0;
}
