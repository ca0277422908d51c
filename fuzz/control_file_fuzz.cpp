// A control file left beside a download, by us, by aria2, or by anyone who
// could write there: read within its bounds, and what is read holds together.
#include "fuzz/fuzz_check.h"
#include "transfer/control_file.h"

using namespace lunvexa;
using namespace lunvexa::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Text why;
    const std::optional<ControlFile> state = DecodeControlFile(AsText(data, size), why);
    if (!state) {
        FUZZ_CHECK(!why.empty());
        return 0;
    }
    FUZZ_CHECK(state->total > 0 && state->pieceLength > 0);
    std::int64_t at = 0;
    for (const PartSpan& span : MissingSpans(*state)) {
        FUZZ_CHECK(at <= span.start && span.start < span.end && span.end <= state->total);
        at = span.end;
    }
    // What it says is missing, written again, reads back the same.
    const ControlFile again =
        StateOfMissing(state->total, MissingSpans(*state), state->pieceLength);
    Text whyAgain;
    const std::optional<ControlFile> reread = DecodeControlFile(EncodeControlFile(again), whyAgain);
    FUZZ_CHECK(reread);
    const std::vector<PartSpan> a = MissingSpans(*state), b = MissingSpans(*reread);
    FUZZ_CHECK(a.size() == b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        FUZZ_CHECK(a[i].start == b[i].start && a[i].end == b[i].end);
    return 0;
}
