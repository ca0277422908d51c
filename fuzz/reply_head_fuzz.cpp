// The download engine's reply head: where it ends, its fields, and what the
// body then stands for.
#include <algorithm>

#include "fuzz/fuzz_check.h"
#include "transfer/reply.h"

using namespace lunvexa;
using namespace lunvexa::fuzz;

namespace {

// Only spaces and tabs count, the blanks a field value must not start or end with.
bool Blank(char c) { return c == ' ' || c == '\t'; }

// An absent field passes; a present one must stay on one line, be found within the head and carry
// no blank at either end.
void CheckValue(const std::optional<Text>& value, std::string_view head) {
    if (!value) return;
    FUZZ_CHECK(value->find('\n') == Text::npos);
    FUZZ_CHECK(IsPartOf(*value, head));
    if (!value->empty()) FUZZ_CHECK(!Blank(value->front()) && !Blank(value->back()));
}

// Only a span that fits or restarts the whole file carries numbers to check; other kinds are left
// alone.
void CheckSpan(const ReplyHead& head, std::int64_t from, std::int64_t knownTotal) {
    const BodySpan span = ReadBodySpan(head, from, knownTotal);
    if (span.kind != BodySpan::Fits && span.kind != BodySpan::WholeFileInstead) return;
    FUZZ_CHECK(0 <= span.from && span.from <= span.to && span.to <= span.total);
    if (knownTotal != 0) FUZZ_CHECK(span.total == knownTotal);
    // A partial reply that fits must begin exactly where the resume asked.
    if (span.kind == BodySpan::Fits && head.status == 206) FUZZ_CHECK(span.from == from);
    // Restarting at 0 only makes sense when a resume past 0 was asked for.
    if (span.kind == BodySpan::WholeFileInstead) FUZZ_CHECK(span.from == 0 && from > 0);
}

// Read in pieces of a given size, the head ends where it ends read at once.
void CheckPieces(std::string_view reply, std::size_t length, std::size_t piece) {
    // scanned carries the progress of one call into the next and must never pass the bytes given
    // so far.
    std::size_t scanned = 0;
    for (std::size_t end = piece;; end += piece) {
        end = std::min(end, reply.size());
        const std::size_t found = HeadLengthSoFar(reply.substr(0, end), scanned);
        FUZZ_CHECK(scanned <= end);
        // Until the whole head has arrived, no end may be reported.
        if (length == 0 || end < length) {
            FUZZ_CHECK(found == 0);
        } else {
            FUZZ_CHECK(found == length);
            return;
        }
        // The whole reply was read without reaching a head's end.
        if (end == reply.size()) return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view reply = AsText(data, size);
    const std::size_t length = HeadLength(reply);
    FUZZ_CHECK(length <= reply.size());
    // Small and odd piece sizes split the reply between the bytes of "\r\n\r\n", so an end that
    // straddles two reads is tested too.
    for (const std::size_t piece : {1, 2, 3, 7, 4096}) CheckPieces(reply, length, piece);
    if (length == 0) return 0;
    const std::string_view head = reply.substr(0, length);
    // A head's end is an empty line after LF or after CRLF.
    FUZZ_CHECK(head.ends_with("\n\n") || head.ends_with("\n\r\n"));
    // The head ends at the first empty line.
    FUZZ_CHECK(HeadLength(head.substr(0, length - 1)) == 0);

    const std::optional<ReplyHead> parsed = ParseReplyHead(head);
    if (!parsed) return 0;
    // A status is three digits.
    FUZZ_CHECK(parsed->status >= 100 && parsed->status <= 999);
    if (parsed->contentLength) FUZZ_CHECK(*parsed->contentLength >= 0);
    if (const auto& range = parsed->contentRange) {
        FUZZ_CHECK(0 <= range->first && range->first <= range->last);
        if (range->total) FUZZ_CHECK(range->last < *range->total);
    }
    CheckValue(parsed->location, head);
    CheckValue(parsed->setCookie, head);

    // A fresh download with no total known in advance.
    CheckSpan(*parsed, 0, 0);
    // An arbitrary resume with a known total of 5000, which the span must keep.
    CheckSpan(*parsed, 1000, 5000);
    if (const auto& range = parsed->contentRange) {
        // A resume at the range's own start, with its total when it gives one and 0 otherwise.
        CheckSpan(*parsed, range->first, range->total.value_or(0));
        if (range->total) CheckSpan(*parsed, range->first, *range->total);
    }
    return 0;
}
