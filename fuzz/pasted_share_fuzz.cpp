// What a pasted text names: whatever the text, a share it finds carries only
// the plain values a request may hold.
#include <algorithm>

#include "fuzz/fuzz_check.h"
#include "resolve/share_resolution.h"

using namespace lunvexa;
using namespace lunvexa::fuzz;

namespace {

// The classes test ASCII ranges directly, so no locale changes what they accept.
bool AllOf(std::string_view s, bool (*allowed)(char)) { return std::all_of(s.begin(), s.end(), allowed); }
bool Alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool Digit(char c) { return c >= '0' && c <= '9'; }
bool SurlChar(char c) { return Alnum(c) || c == '_' || c == '-'; }
// Visible ASCII without quotes or angle brackets; where char is signed, a byte of 0x80 or above is
// negative and fails the first test.
bool AddressChar(char c) { return c > ' ' && c < 0x7F && c != '"' && c != '\'' && c != '<' && c != '>'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view pasted = AsText(data, size);
    const std::optional<PastedShare> share = ParsePastedShare(pasted);
    if (!share) return 0;
    FUZZ_CHECK(!share->pageAddress.empty() && AllOf(share->pageAddress, AddressChar));
    FUZZ_CHECK(share->pageAddress[0] == 'h' || share->pageAddress[0] == 'H');
    // A share is named either by surl or by the shareid and uk pair, never both and never neither.
    FUZZ_CHECK(share->surl.empty() != (share->shareid.empty() && share->uk.empty()));
    FUZZ_CHECK(share->surl.size() <= 64 && AllOf(share->surl, SurlChar));
    // shareid and uk come together or not at all, and hold digits only.
    FUZZ_CHECK(share->shareid.empty() == share->uk.empty());
    FUZZ_CHECK(AllOf(share->shareid, Digit) && AllOf(share->uk, Digit));
    // An access code, when present, is exactly four ASCII letters or digits.
    FUZZ_CHECK(share->code.empty() || (share->code.size() == 4 && AllOf(share->code, Alnum)));
    return 0;
}
