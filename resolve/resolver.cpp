#include "resolve/resolver.h"

#include <algorithm>
#include <chrono>

#include "foundation/server_wait.h"
#include "net/plain_page_fetch_within.h"
#include "net/web_access.h"
#include "resolve/no_redirect_request.h"
#include "resolve/resolve_within.h"
#include "resolve/service_hosts.h"
#include "resolve/share_request.h"
#include "resolve/share_resolution.h"

namespace lunvexa {

// No step looks at the outcome of an earlier one: an empty value is passed on
// and the final request turns it into an empty result. A value that is not
// the plain token or address the service sends ends the resolution at once,
// before it can reach a request.
SingleLink ResolveSingleLinkWithin(const Text& shareAddress, std::chrono::seconds timeLimit) {
    // The whole resolution's budget: each step gets at most what is left of it.
    const auto deadline = std::chrono::steady_clock::now() + ServerWait(kResolutionBudget);
    const auto left = [deadline] {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now()));
    };
    const Text page =
        ToText(PlainPageFetchWithin(shareAddress, std::min(kPlainFetchLimit, left())));
    const ShareFields fields = ExtractShareFields(page);
    if (!ShareFieldsArePlain(fields)) return {};

    const WebReply reply =
        WebAccessTimed({.address = ShareDownloadAddress(WebOrigin(), fields),
                        .verb = HttpVerb::Post,
                        .body = ShareDownloadForm(fields)},
                       {.timeLimit = std::min<std::chrono::milliseconds>(timeLimit, left())});
    const Text dlink = DlinkFromReply(ToText(reply.body));

    const WebReply planted =
        WebAccessTimed({.address = PlantCookieAddress(StorageOrigin())},
                       {.timeLimit = std::min<std::chrono::milliseconds>(timeLimit, left())});
    const Text cookies = planted.cookies.value_or(Text{});

    if (!IsPlainAddress(dlink) || left().count() == 0) return {};
    const Text location =
        NoRedirectRequest(dlink, cookies, dlink, std::min(kNoRedirectLimit, left())).location;
    if (!IsPlainAddress(location)) return {};
    return {.address = std::move(location), .dlink = dlink, .cookie = cookies};
}

Text ResolveShareLinkWithin(const Text& shareAddress, std::chrono::seconds timeLimit) {
    return ResolveSingleLinkWithin(shareAddress, timeLimit).address;
}

Text ResolveShareLink(const Text& shareAddress) {
    return ResolveShareLinkWithin(shareAddress, kDefaultTimeLimit);
}

}  // namespace lunvexa
