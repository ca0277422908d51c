/*
 * Splits download addresses into what a request needs (host, port, Host-line authority and path)
 * and reads proxy servers the same way; the scheme picks TLS and the default port, 443 or 80.
 */
#include "transfer/address.h"

#include "foundation/web_address.h"

namespace lunvexa {
namespace {

constexpr std::string_view kPlain = "http://";
constexpr std::string_view kSecure = "https://";

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// The authority goes into the Host line and, through a proxy, the request
// line, where a blank or a control byte would change its meaning; the split
// refuses both.
bool SplitHostPort(std::string_view authority, std::uint16_t defaultPort, Address& out) {
    const std::optional<HostAndPort> split = SplitHostAndPort(authority, defaultPort);
    if (!split) return false;
    out.host = split->host;
    out.port = static_cast<std::uint16_t>(split->port);
    out.authority = Text(authority);
    return true;
}

}  // namespace

std::optional<Address> ParseAddress(std::string_view address) {
    const bool secure = StartsWithNoCase(address, kSecure);
    if (!secure && !StartsWithNoCase(address, kPlain)) return std::nullopt;
    std::string_view rest = address.substr((secure ? kSecure : kPlain).size());
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    Address out;
    out.secure = secure;
    if (!SplitHostPort(rest.substr(0, slash), secure ? 443 : 80, out)) return std::nullopt;
    for (char c : rest.substr(slash)) {
        if (IsControl(c)) return std::nullopt;
        if (c == ' ')
            out.path += "%20";
        else
            out.path += c;
    }
    return out;
}

bool HasControlByte(std::string_view text) {
    for (char c : text)
        if (IsControl(c)) return true;
    return false;
}

Text DefaultReferer(std::string_view address) {
    auto slash = address.rfind('/');
    return Text(slash == std::string_view::npos ? address : address.substr(0, slash));
}

std::optional<Address> ParseProxy(std::string_view server) {
    Address out;
    auto colon = server.rfind(':');
    // A server with no colon or one ending in it, such as "proxy" or "proxy:", is refused before
    // the split.
    if (colon == std::string_view::npos || colon + 1 == server.size()) return std::nullopt;
    if (!SplitHostPort(server, 80, out)) return std::nullopt;
    return out;
}

}  // namespace lunvexa
