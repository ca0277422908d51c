// The maker's status page: the fields between "-" marks, and the matches of
// the expression behind them, whose offsets must lie in the page.
#include "extract/regex_extract.h"
#include "extract/regex_matcher.h"
#include "fuzz/fuzz_check.h"

using namespace lunvexa;
using namespace lunvexa::fuzz;

namespace {

// A negative offset means nothing was found, so the text must be empty; otherwise the text must
// lie in the page at that offset.
void CheckAt(std::string_view page, const Text& found, int offset) {
    if (offset < 0) {
        FUZZ_CHECK(found.empty());
        return;
    }
    FUZZ_CHECK(static_cast<std::size_t>(offset) + found.size() <= page.size());
    FUZZ_CHECK(page.substr(static_cast<std::size_t>(offset), found.size()) == found);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view page = AsText(data, size);

    TextArray fields;
    // Every field between two "-" marks; count must equal the fields gathered.
    const int count = RegexExtractAll(page, "-", "-", fields);
    FUZZ_CHECK(count == Count(fields));
    for (const Text& field : fields) FUZZ_CHECK(IsPartOf(field, page));

    RegexMatcher matcher;
    // Without a match, nothing below is compared.
    if (!matcher.Search("-(.*?)-", page)) return 0;
    // The lazy expression must find one match for each extracted field.
    FUZZ_CHECK(matcher.MatchCount() == count);
    // Matches are numbered from 1.
    for (int i = 1; i <= matcher.MatchCount(); ++i) {
        int offset = -1;
        const Text match = matcher.MatchText(i, &offset);
        CheckAt(page, match, offset);
        // A whole match holds both "-" marks, so it always has at least 2 bytes.
        FUZZ_CHECK(offset >= 0 && match.size() >= 2);
        // offset is reused to receive the group's position.
        const Text group = matcher.SubMatchText(i, 1, &offset);
        CheckAt(page, group, offset);
        FUZZ_CHECK(group == fields[static_cast<std::size_t>(i - 1)]);
    }
    // Each match "-g-" becomes "[g]" of the same length; the bound allows one byte more per match.
    const Text replaced = matcher.ReplaceAll("[$1]");
    FUZZ_CHECK(replaced.size() <= page.size() + static_cast<std::size_t>(count));
    return 0;
}
