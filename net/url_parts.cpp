/*
 * Splits an address into scheme, host, path and port with 1-based FindText positions, so each ">
 * 0" test means found and each "- 1" turns a position into a count.
 */
#include "net/url_parts.h"

#include <cmath>
#include <limits>

namespace lunvexa {

Text UrlScheme(std::string_view address) {
    const std::size_t end = address.find("://");
    // No "://", or one at the very start, means no scheme.
    if (end == std::string_view::npos || end == 0) return {};
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isLetter(address[0])) return {};
    for (char c : address.substr(1, end - 1))
        if (!isLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
    return ToLower(address.substr(0, end));
}

bool IsSecureAddress(std::string_view address) { return UrlScheme(address) == "https"; }

Text UrlHost(std::string_view address) {
    Text host = ReplaceSubtext(address, "https://", {}, {}, {}, true);
    host = ReplaceSubtext(host, "http://", {}, {}, {}, true);
    if (int slash = FindText(host, "/"); slash > 0) host = LeftText(host, slash - 1);
    host = ToLower(host);
    if (int colon = FindText(host, ":"); colon > 0) host = LeftText(host, colon - 1);
    return ToLower(host);
}

Text UrlPath(std::string_view address) {
    // The slash is sought from the host's position on, so the slashes of the scheme are skipped;
    // with none after it the path is "/".
    int hostAt = FindText(address, UrlHost(address), 1, true);
    int slash = FindText(address, "/", hostAt, true);
    if (slash <= 0) return "/";
    return Text(address.substr(static_cast<std::size_t>(slash - 1)));
}

int UrlPort(std::string_view address) {
    Text hostAndPort;
    const bool secure = IsSecureAddress(address);
    const int schemeLength = secure ? 8 : 7;
    if (secure || CompareText(LeftText(address, 7), "http://", false) == 0) {
        int slash = FindText(address, "/", schemeLength + 1, true);
        hostAndPort = slash <= 0 ? Text(address.substr(static_cast<std::size_t>(schemeLength)))
                                 : MidText(address, schemeLength + 1, slash - schemeLength - 1);
    } else {
        int slash = FindText(address, "/");
        hostAndPort = slash <= 0 ? Text(address) : LeftText(address, slash - 1);
    }
    // substr is 0-based, so substr(colon) begins just after the 1-based colon, giving "8443";
    // trunc below drops any fraction.
    int colon = FindText(hostAndPort, ":", {}, true);
    Text portText = colon <= 0 ? Text(secure ? "443" : "80")
                               : Text(std::string_view(hostAndPort).substr(colon));
    double port = std::trunc(TextToNumber(portText));
    // A number no 32-bit integer can hold names no port at all.
    if (!(port >= std::numeric_limits<int>::min() && port <= std::numeric_limits<int>::max()))
        return 0;
    return static_cast<int>(port);
}

}  // namespace lunvexa
