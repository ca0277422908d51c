/*
 * Splits an http or https address into scheme, user, password, host, port and object path, and
 * writes a split address back as text. ParseWebAddress cuts the fragment, matches the scheme,
 * passes the authority to SplitHostAndPort and passes the path to WithoutDotSegments.
 * ResolveReference builds a whole address text from its base and the reference and parses it
 * again, so every result passes the same checks.
 */
#include "foundation/web_address.h"

#include <vector>

namespace lunvexa {
namespace {

bool IsControlOrBlank(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }

// A space is let through, so a path such as "/a b" is kept; CR, LF and DEL are refused.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

int DefaultPort(std::string_view scheme) { return scheme == "https" ? 443 : 80; }

// The path with its "." and ".." segments taken out; the query is left alone.
Text WithoutDotSegments(std::string_view objectPath) {
    const std::size_t queryAt = std::min(objectPath.find('?'), objectPath.size());
    const std::string_view path = objectPath.substr(0, queryAt);
    std::vector<std::string_view> kept;
    // objectPath starts with '/' here, because the caller handles an empty path and one starting
    // with '?' elsewhere.
    std::size_t pos = 1;  // past the leading "/"
    bool endsInFolder = false;
    // Each pass takes one segment between slashes, and <= lets a trailing slash yield a last empty
    // segment that is kept. Example: "/a/./b/../../c/" keeps a and b, drops them again, then keeps
    // c and "", giving "/c/".
    while (pos <= path.size()) {
        const std::size_t end = std::min(path.find('/', pos), path.size());
        const std::string_view segment = path.substr(pos, end - pos);
        const bool last = end == path.size();
        if (segment == ".") {
            endsInFolder = last;
        } else if (segment == "..") {
            // A ".." at the root is dropped, so "/../../x" becomes "/x".
            if (!kept.empty()) kept.pop_back();
            endsInFolder = last;
        } else {
            kept.push_back(segment);
            endsInFolder = false;
        }
        pos = end + 1;
    }
    Text out;
    for (const std::string_view segment : kept) {
        out += '/';
        out += segment;
    }
    // A path whose segments all went away, such as "/a/..", still gives "/"; a path ending in "."
    // or ".." keeps a trailing slash.
    if (out.empty() || endsInFolder) out += '/';
    out += objectPath.substr(queryAt);
    return out;
}

}  // namespace

std::optional<HostAndPort> SplitHostAndPort(std::string_view authority, int defaultPort) {
    for (const char c : authority)
        if (IsControlOrBlank(c)) return std::nullopt;
    std::string_view name = authority;
    std::string_view port;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        name = authority.substr(1, close - 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            // Only nothing, or ":" followed by digits, may come after the bracket: "[::1]x" and
            // "[::1]:" give nothing.
            if (rest.front() != ':' || rest.size() == 1) return std::nullopt;
            port = rest.substr(1);
        }
    } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        name = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (port.empty()) return std::nullopt;
    }
    if (name.empty()) return std::nullopt;
    HostAndPort out{.host = Text(name), .port = defaultPort};
    if (port.empty()) return out;
    // Five digits at most keeps value at or below 99999, inside int, before the range check.
    if (port.size() > 5) return std::nullopt;
    int value = 0;
    for (const char c : port) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return std::nullopt;
    out.port = value;
    return out;
}

std::optional<WebAddress> ParseWebAddress(std::string_view address) {
    // Cut before anything else, so in "/p#frag?x" the '?' after the '#' starts no query.
    address = address.substr(0, std::min(address.find('#'), address.size()));
    WebAddress out;
    std::string_view rest;
    if (StartsWithNoCase(address, "http://")) {
        out.scheme = "http";
        rest = address.substr(7);
    } else if (StartsWithNoCase(address, "https://")) {
        out.scheme = "https";
        rest = address.substr(8);
    } else {
        return std::nullopt;
    }
    for (const char c : rest)
        if (IsControl(c)) return std::nullopt;

    const std::size_t authorityEnd = std::min(rest.find_first_of("/?"), rest.size());
    std::string_view authority = rest.substr(0, authorityEnd);
    const std::string_view objectPath = rest.substr(authorityEnd);
    for (const char c : authority)
        if (IsControlOrBlank(c) || c == '\\') return std::nullopt;

    // The last '@' ends the user part, and the first ':' inside it ends the user name, so
    // "a:b:c@h" gives user "a" and password "b:c".
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        const std::size_t colon = userInfo.find(':');
        out.user = Text(userInfo.substr(0, colon));
        if (colon != std::string_view::npos) out.password = Text(userInfo.substr(colon + 1));
        authority.remove_prefix(at + 1);
    }
    // An empty port stands for the scheme's own.
    if (authority.ends_with(':')) authority.remove_suffix(1);
    const std::optional<HostAndPort> split = SplitHostAndPort(authority, DefaultPort(out.scheme));
    if (!split) return std::nullopt;
    out.host = authority.starts_with('[') ? ConcatText("[", split->host, "]") : split->host;
    out.port = split->port;

    out.objectPath = objectPath.empty() || objectPath.front() == '?'
                         ? ConcatText(std::string_view("/"), objectPath)
                         : WithoutDotSegments(objectPath);
    return out;
}

std::optional<WebAddress> ResolveReference(const WebAddress& base, std::string_view reference) {
    reference = reference.substr(0, std::min(reference.find('#'), reference.size()));
    if (StartsWithNoCase(reference, "http://") || StartsWithNoCase(reference, "https://"))
        return ParseWebAddress(reference);
    const Text baseAddress = WebAddressText(base);
    const Text origin = baseAddress.substr(0, baseAddress.size() - base.objectPath.size());
    // A network-path reference keeps only the base's scheme; the base's user, password and port
    // are not carried over.
    if (reference.starts_with("//"))
        return ParseWebAddress(ConcatText(base.scheme, ":", reference));
    if (reference.starts_with("/")) return ParseWebAddress(ConcatText(origin, reference));
    const std::string_view basePath =
        std::string_view(base.objectPath).substr(0, base.objectPath.find('?'));
    if (reference.empty()) return ParseWebAddress(ConcatText(origin, base.objectPath));
    if (reference.starts_with("?")) return ParseWebAddress(ConcatText(origin, basePath, reference));
    // A scheme of another kind ("ftp:", "javascript:") is no place to go.
    const std::size_t colon = reference.find(':');
    // Only a colon before the first '/' or '?' marks a scheme. When the reference holds neither,
    // find_first_of gives npos and any colon counts.
    if (colon != std::string_view::npos && colon < reference.find_first_of("/?"))
        return std::nullopt;
    // The base path up to and including its last slash: "/a/b/c" gives "/a/b/", so "d" resolves to
    // "/a/b/d". Dot segments go when ParseWebAddress reads the result.
    const Text folder(basePath.substr(0, basePath.rfind('/') + 1));
    return ParseWebAddress(ConcatText(origin, folder, reference));
}

Text WebAddressText(const WebAddress& address) {
    Text out = ConcatText(address.scheme, "://");
    if (!address.user.empty() || !address.password.empty()) {
        out += address.user;
        if (!address.password.empty()) out += ConcatText(":", address.password);
        out += "@";
    }
    out += address.host;
    if (address.port != DefaultPort(address.scheme))
        out += ConcatText(":", std::to_string(address.port));
    out += address.objectPath;
    return out;
}

}  // namespace lunvexa
