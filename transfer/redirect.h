// What a 301 or 302 reply asks of the next request: its address, its
// default Referer and its cookie. Every value comes from the server and is
// checked before it may reach a request line or a header line. A reply that
// came over TLS never sends the next request without it.
#pragma once

#include <optional>

#include "foundation/text.h"
#include "transfer/address.h"
#include "transfer/reply.h"

namespace lunvexa {

// Longest Set-Cookie value the engine carries on.
inline constexpr std::size_t kMostCookieBytes = 4086;

struct Redirect {
    std::optional<Address> to;  // empty: the redirect cannot be followed
    Text refusal;               // why not, for the status text
    Text location;              // as the server wrote it, once accepted
    Text referer;               // the next request's default Referer
    Text cookie;                // "name=value" for the Cookie line, or empty
};

// fromSecure: the reply came over https.
Redirect ReadRedirect(const ReplyHead& head, bool fromSecure);

}  // namespace lunvexa
