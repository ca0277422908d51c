// A chunked reply body: decoded whole or in pieces alike, never holding more
// than a line and the trailer's bound at once.
#include <string>

#include "fuzz/fuzz_check.h"
#include "transfer/chunked_body.h"

using namespace lunvexa;
using namespace lunvexa::fuzz;

namespace {

// One run's result: the last Feed outcome, the decoded bytes, and the total that Feed reported as
// consumed.
struct Decoded {
    ChunkedBody::Outcome outcome = ChunkedBody::Outcome::More;
    std::string body;
    std::size_t used = 0;
};

// Feeds the wire in slices of piece bytes; while the decoder answers More, every slice must be
// consumed whole, and the first other outcome ends the run.
Decoded Decode(std::string_view wire, std::size_t piece) {
    ChunkedBody chunks;
    Decoded d;
    for (std::size_t at = 0; at < wire.size(); at += piece) {
        std::size_t consumed = 0;
        const std::string_view part = wire.substr(at, piece);
        d.outcome = chunks.Feed(part, d.body, consumed);
        FUZZ_CHECK(consumed <= part.size());
        d.used += consumed;
        if (d.outcome != ChunkedBody::Outcome::More) break;
        FUZZ_CHECK(consumed == part.size());
    }
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view wire = AsText(data, size);
    // A piece one byte longer than the wire makes a single Feed call carry all of it.
    const Decoded whole = Decode(wire, wire.size() + 1);
    FUZZ_CHECK(whole.body.size() <= wire.size());
    for (const std::size_t piece : {1, 2, 7}) {
        const Decoded pieces = Decode(wire, piece);
        FUZZ_CHECK(pieces.outcome == whole.outcome);
        FUZZ_CHECK(pieces.body == whole.body);
        // Consumed totals must match only when decoding reached Done.
        if (whole.outcome == ChunkedBody::Outcome::Done) FUZZ_CHECK(pieces.used == whole.used);
    }
    return 0;
}
