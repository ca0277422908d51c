/*
 * Turns a redirect reply into the next request's target, or a refusal with a reason. Only an
 * absolute http or https location is followed, and a secure source may not lead to plain http. A
 * cookie set on the redirect is checked and cut to its name=value part.
 */
#include "transfer/redirect.h"

namespace lunvexa {
namespace {

// A Redirect holding only the refusal text, every other field at its default.
Redirect Refused(Text why) {
    Redirect r;
    r.refusal = std::move(why);
    return r;
}

}  // namespace

Redirect ReadRedirect(const ReplyHead& head, bool fromSecure) {
    // A missing Location becomes empty text, which fails the scheme test and is refused.
    const Text location = head.location.value_or("");
    // A control byte is never repeated, not even in the status text, which
    // may end up on a terminal.
    if (HasControlByte(location)) return Refused("the redirect's address holds a control byte");
    const bool lowerScheme =
        location.rfind("http://", 0) == 0 || location.rfind("https://", 0) == 0;
    auto to = lowerScheme ? ParseAddress(location) : std::nullopt;
    if (!to) return Refused("cannot follow the redirect to \"" + location + "\"");
    if (fromSecure && !to->secure)
        return Refused("refused the https server's redirect to plain http \"" + location + "\"");
    Redirect r;
    if (head.setCookie) {
        const Text& set = *head.setCookie;
        if (set.size() > kMostCookieBytes) return Refused("the redirect's cookie is too long");
        if (HasControlByte(set)) return Refused("the redirect's cookie holds a control byte");
        // Keeps the text up to the first ';', dropping the attributes; a cookie that is too long
        // or holds a control byte refuses the whole redirect.
        r.cookie = set.substr(0, set.find(';'));
    }
    r.to = std::move(to);
    r.location = location;
    r.referer = DefaultReferer(location);
    return r;
}

}  // namespace lunvexa
