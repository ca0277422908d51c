// Today's share page forms (locals.mset, the locals-data script), the
// tplconfig reply that gives a fresh sign, and the page kept for a report:
// no value read from them reaches a request unless it is a plain token, and
// the kept page is bounded and holds no secret it was given.
#include <algorithm>

#include "fuzz/fuzz_check.h"
#include "resolve/share_page.h"
#include "resolve/share_parts.h"
#include "resolve/share_request.h"

using namespace lunvexa;
using namespace lunvexa::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = AsText(data, size);

    if (const std::optional<TodayPage> page = ReadTodayPage(input)) {
        FUZZ_CHECK(!page->listMalformed || !page->entries);
        if (ShareFieldsArePlain(page->fields)) {
            const Text address = ShareDownloadAddress("pan.example.test", page->fields);
            const Bytes form = ShareDownloadForm(page->fields);
            FUZZ_CHECK(IsVisibleAscii(address) &&
                       std::count(address.begin(), address.end(), '&') == 6);
            FUZZ_CHECK(IsVisibleAscii(form) && std::count(form.begin(), form.end(), '&') == 4);
        }
        if (page->entries)
            for (const ShareEntry& entry : *page->entries)
                FUZZ_CHECK(!entry.fsId.empty() && IsPlainNumber(entry.fsId));
    }

    const FreshSign fresh = ReadTplconfigReply(input);
    if (fresh.Ok()) {
        FUZZ_CHECK(IsPlainToken(fresh.sign) && IsPlainNumber(fresh.timestamp));
    } else {
        FUZZ_CHECK(fresh.sign.empty() && !fresh.reason.empty());
    }

    // The input's first bytes as an surl: what is asked for stays one query.
    if (const std::optional<Text> tpl = TplconfigAddress(
            "https://pan.example.test", input.substr(0, std::min<std::size_t>(size, 40))))
        FUZZ_CHECK(IsVisibleAscii(*tpl) && std::count(tpl->begin(), tpl->end(), '&') == 5);

    const Text kept = PageWithoutSecrets(input);
    FUZZ_CHECK(kept.size() <= kSavedPageLimit);
    // A secret planted after a name that is masked never survives (unless
    // the input itself holds its bytes elsewhere).
    static constexpr std::string_view secret = "zqxjSECRETzqxj";
    const std::string_view head = input.substr(0, 200);
    if (head.find(secret) == std::string_view::npos) {
        // On a line of its own after a ';', whatever the head left open.
        const std::string planted =
            std::string(head) + "\n;\"BDUSS\":\"" + std::string(secret) + "\"";
        FUZZ_CHECK(PageWithoutSecrets(planted).find(secret) == Text::npos);
    }
    return 0;
}
