// The service's JSON replies: the code check, a folder listing, a page's file
// list and the share-download reply. No value read from them changes the
// meaning of a request built from it.
#include <algorithm>

#include "fuzz/fuzz_check.h"
#include "resolve/json_reader.h"
#include "resolve/share_parts.h"

using namespace lunvexa;
using namespace lunvexa::fuzz;

namespace {

void CheckEntries(const std::vector<ShareEntry>& entries) {
    std::vector<Text> ids;
    for (const ShareEntry& entry : entries) {
        FUZZ_CHECK(!entry.fsId.empty() && entry.fsId.size() <= 20 &&
                   std::all_of(entry.fsId.begin(), entry.fsId.end(),
                               [](char c) { return c >= '0' && c <= '9'; }));
        // Only a file may come without a path; it then has a name of its own.
        FUZZ_CHECK(entry.pathUtf8.empty()
                       ? !entry.isDir && !entry.nameUtf8.empty()
                       : entry.pathUtf8[0] == '/' && entry.pathUtf8.size() <= kPathLimit);
        FUZZ_CHECK(!HasLineControl(NameToGbk(entry.nameUtf8)));
        if (!entry.pathUtf8.empty()) {
            const std::optional<Text> list =
                ShareListAddress("https://pan.example.test", "1", "2", entry.pathUtf8, 1);
            FUZZ_CHECK(list && IsVisibleAscii(*list) &&
                       std::count(list->begin(), list->end(), '&') == 10);
        }
        ids.push_back(entry.fsId);
    }
    const Bytes form = ShareDownloadFormFor("1", "2", ids);
    FUZZ_CHECK(IsVisibleAscii(form) && std::count(form.begin(), form.end(), '&') == 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view reply = AsText(data, size);

    if (const std::optional<JsonValue> value = ReadJson(reply)) {
        if (const std::optional<std::string> digits = value->Digits())
            FUZZ_CHECK(digits->size() <= 20);
    }

    const VerifyOutcome verified = ReadVerifyReply(reply);
    if (verified.step == ResolveStep::Done) {
        FUZZ_CHECK(IsPlainCookieValue(verified.randsk));
        const std::optional<Text> extra = SekeyExtra(verified.randsk);
        FUZZ_CHECK(extra && IsVisibleAscii(*extra) && extra->find('&') == Text::npos);
    } else {
        FUZZ_CHECK(verified.randsk.empty());
    }

    const ListPage listed = ReadListReply(reply);
    if (listed.step == ResolveStep::Done) CheckEntries(listed.entries);
    if (const std::optional<std::vector<ShareEntry>> entries = ShareEntriesFromPage(reply))
        CheckEntries(*entries);

    const DownloadLinks links = ReadShareDownloadReply(reply);
    for (const auto& [id, dlink] : links.links) FUZZ_CHECK(id.size() <= 20);
    return 0;
}
