// The share page's fields, the share-download request built from them, and
// the download link read from the interface's reply.
#include <algorithm>

#include "fuzz/fuzz_check.h"
#include "resolve/share_request.h"

using namespace lunvexa;
using namespace lunvexa::fuzz;

namespace {

// Nothing that would end the request line.
bool SafeInRequestLine(std::string_view s) {
    return std::none_of(s.begin(), s.end(),
                        [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7F; });
}

// Nor cut the query short.
bool SafeInQuery(std::string_view s) { return SafeInRequestLine(s) && s.find('#') == Text::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view page = AsText(data, size);

    const ShareFields fields = ExtractShareFields(page);
    for (const Text* value : {&fields.app_id, &fields.timestamp, &fields.sign, &fields.shareid,
                              &fields.fs_id, &fields.uk})
        FUZZ_CHECK(IsPartOf(*value, page));
    if (ShareFieldsArePlain(fields)) {
        // A value adds no query or form field of its own.
        const Text address = ShareDownloadAddress("https://pan.example.test", fields);
        FUZZ_CHECK(SafeInQuery(address));
        FUZZ_CHECK(std::count(address.begin(), address.end(), '&') == 6);
        const Bytes form = ShareDownloadForm(fields);
        FUZZ_CHECK(SafeInQuery(form));
        FUZZ_CHECK(std::count(form.begin(), form.end(), '&') == 4);
    }

    const Text dlink = DlinkFromReply(page);
    FUZZ_CHECK(!HasCharacter(dlink, '\\'));
    if (IsPlainAddress(dlink))
        FUZZ_CHECK(SafeInRequestLine(dlink) && dlink.find('"') == Text::npos);
    return 0;
}
