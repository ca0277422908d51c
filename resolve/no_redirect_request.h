// The final request of a resolution: one GET that does not follow a
// redirect, with the caller's Cookie and Referer lines and the download
// agent (download_agent.h), outside the cookie store the other requests
// share.
#pragma once

#include <chrono>

#include "foundation/text.h"

namespace lunvexa {

// The whole of one final request when its caller gives no shorter limit;
// through ServerWait.
inline constexpr std::chrono::milliseconds kNoRedirectLimit = std::chrono::seconds(60);

// What of a refusal's body is kept: enough for the storage host's JSON.
inline constexpr std::size_t kRefusalBodyLimit = 4096;

struct NoRedirectReply {
    Text location;  // empty as for NoRedirectLocation
    bool timedOut = false;
    int status = 0;  // the reply's HTTP status; 0 when none came
    Text refusal;    // for a status of 400 or more, its body's first kRefusalBodyLimit bytes
};

// The Location header of the reply; the empty text when the address is not a
// usable http or https address, the request fails or the reply has none.
// An empty cookie or referer text sends no such line. The request ends
// within limit (through ServerWait), and within 30 s of silence.
NoRedirectReply NoRedirectRequest(const Text& url, const Text& cookie, const Text& referer,
                                  std::chrono::milliseconds limit = kNoRedirectLimit);
inline Text NoRedirectLocation(const Text& url, const Text& cookie, const Text& referer) {
    return NoRedirectRequest(url, cookie, referer).location;
}

}  // namespace lunvexa
