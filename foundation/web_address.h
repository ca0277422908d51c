// An http or https address split into what a connection and its request
// need, and a redirect's reference resolved against the address it came
// from. Portable: every build splits an address the same way.
#pragma once

#include <optional>
#include <string_view>

#include "foundation/text.h"

namespace lunvexa {

struct WebAddress {
    Text scheme;   // "http" or "https"
    Text host;     // as written, an IPv6 literal in its brackets
    int port = 0;  // the scheme's default when the address names none
    Text user{};
    Text password{};
    Text objectPath{};  // path, its dot segments resolved, and query; "/" at least

    bool Secure() const { return scheme == "https"; }
    bool operator==(const WebAddress&) const = default;
};

// The host and port of an address's authority: "name", "name:port", "[v6]"
// or "[v6]:port", the port after the last ":" of a name. Nothing for an
// empty name or port, a blank or control byte, or a port outside 1..65535.
struct HostAndPort {
    Text host;  // an IPv6 literal without its brackets
    int port = 0;
};
std::optional<HostAndPort> SplitHostAndPort(std::string_view authority, int defaultPort);

// Nothing unless the address begins with http:// or https:// (any letter
// case), names a host and a port from 1 to 65535, and holds no control byte
// and no blank outside its path and query. A fragment is dropped.
std::optional<WebAddress> ParseWebAddress(std::string_view address);

// Where reference leads from base: an absolute address, "//host/path",
// "/path", "?query" or a path relative to base's folder. Nothing when the
// result is no address ParseWebAddress accepts.
std::optional<WebAddress> ResolveReference(const WebAddress& base, std::string_view reference);

// scheme://[user[:password]@]host[:port]objectPath, the port written only
// when it is not the scheme's default.
Text WebAddressText(const WebAddress& address);

}  // namespace lunvexa
