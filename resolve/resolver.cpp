#include "resolve/resolver.h"

#include "net/web_access.h"
#include "resolve/no_redirect_request.h"
#include "resolve/resolve_within.h"
#include "resolve/service_hosts.h"
#include "resolve/share_request.h"

namespace lunvexa {

// No step looks at the outcome of an earlier one: an empty value is passed on
// and the final request turns it into an empty result. A value that is not
// the plain token or address the service sends ends the resolution at once,
// before it can reach a request.
SingleLink ResolveSingleLinkWithin(const Text& shareAddress, std::chrono::seconds timeLimit) {
    const Text page = ToText(PlainPageFetch(shareAddress));
    const ShareFields fields = ExtractShareFields(page);
    if (!ShareFieldsArePlain(fields)) return {};

    const TimedAccessOptions timed{.timeLimit = timeLimit};
    const WebReply reply = WebAccessTimed({.address = ShareDownloadAddress(WebHost(), fields),
                                           .verb = HttpVerb::Post,
                                           .body = ShareDownloadForm(fields)},
                                          timed);
    const Text dlink = DlinkFromReply(ToText(reply.body));

    const WebReply planted = WebAccessTimed({.address = PlantCookieAddress(StorageHost())}, timed);
    const Text cookies = planted.cookies.value_or(Text{});

    if (!IsPlainAddress(dlink)) return {};
    Text location = NoRedirectLocation(dlink, cookies, dlink);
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
