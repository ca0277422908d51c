// Header text given to the Internet client, values from a server put into
// header lines (an address as Referer, cookie text), and the header lines
// the client reports back.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/fuzz_check.h"
#include "net/request_text.h"
#include "net/wire_headers.h"

using namespace lunvexa;
using namespace lunvexa::fuzz;

namespace {

// Every parsed or built field needs a nonempty name without a colon, and neither name, value nor
// the line FieldLine builds may hold CR, LF or NUL.
void CheckFields(const std::vector<HeaderField>& fields) {
    for (const HeaderField& field : fields) {
        FUZZ_CHECK(!field.name.empty());
        FUZZ_CHECK(field.name.find(':') == Text::npos);
        FUZZ_CHECK(!HasLineControl(field.name));
        FUZZ_CHECK(!HasLineControl(field.value));
        FUZZ_CHECK(!HasLineControl(FieldLine(field)));
    }
}

// A completed text is refused, or every line of it is whole.
void CheckCompleted(const std::optional<Text>& completed) {
    if (completed) FUZZ_CHECK(IsSendableHeaderText(*completed));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The input splits into an address and cookie text of up to 2048 bytes each; the rest is the
    // added header text.
    FuzzedDataProvider input(data, size);
    const Text address = input.ConsumeRandomLengthString(2048);
    const Text cookies = input.ConsumeRandomLengthString(2048);
    const Text added = input.ConsumeRemainingBytesAsString();

    const std::optional<std::vector<HeaderField>> fields = ParseHeaderFields(added);
    // Parsing must succeed exactly when the same text counts as sendable.
    FUZZ_CHECK(fields.has_value() == IsSendableHeaderText(added));
    if (fields) CheckFields(*fields);

    // The second accept entry carries an embedded CRLF; the built fields must still pass
    // CheckFields, and no two names may compare equal under CompareText.
    if (const auto sent =
            RequestFields("POST", added.size(), address, {"*/*", "text/html\r\n"}, added)) {
        CheckFields(*sent);
        for (std::size_t i = 0; i < sent->size(); ++i)
            for (std::size_t k = i + 1; k < sent->size(); ++k)
                FUZZ_CHECK(CompareText((*sent)[i].name, (*sent)[k].name, false) != 0);
    }
    if (const std::optional<Text> line = HeaderLine("Referer", address)) {
        FUZZ_CHECK(!HasLineControl(*line));
    }

    // A fixed, well-formed program header text, so any broken line in a completed text comes from
    // the address or cookies.
    const Text program = "Accept: */*\r\nContent-Type: text/plain\r\n";
    CheckCompleted(CompleteWorkerHeaders(program, address));
    CheckCompleted(CompleteSyncHeaders(program, address));
    CheckCompleted(WorkerSendHeaders(program, "POST", "a=1", cookies));
    CheckCompleted(SyncSendHeaders(program, "GET", "", cookies));
    (void)WorkerUserAgent(added);
    (void)PlainFetchBufferSize(&cookies);

    std::string_view rest = added;
    // The first line of the added text is read as a status line, each later one as a header line,
    // which when normalized must keep a ": " separator.
    for (bool first = true; !rest.empty(); first = false) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // With no LF left, rest becomes empty and the loop ends after this line.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (first) {
            FUZZ_CHECK(NormalizedStatusLine(line).find('\n') == Text::npos);
        } else if (const std::optional<Text> normal = NormalizedHeaderLine(line)) {
            FUZZ_CHECK(normal->find('\n') == Text::npos && normal->find(": ") != Text::npos);
        }
    }
    return 0;
}
