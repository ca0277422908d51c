#include "net/url_parts.h"

#include <cmath>
#include <limits>

namespace lunvexa {

Text UrlHost(std::string_view address) {
    Text host = ReplaceSubtext(address, "https://", {}, {}, {}, true);
    host = ReplaceSubtext(host, "http://", {}, {}, {}, true);
    if (int slash = FindText(host, "/"); slash > 0) host = LeftText(host, slash - 1);
    host = ToLower(host);
    if (int colon = FindText(host, ":"); colon > 0) host = LeftText(host, colon - 1);
    return ToLower(host);
}

Text UrlPath(std::string_view address) {
    int hostAt = FindText(address, UrlHost(address), 1, true);
    int slash = FindText(address, "/", hostAt, true);
    if (slash <= 0) return "/";
    return Text(address.substr(static_cast<std::size_t>(slash - 1)));
}

int UrlPort(std::string_view address) {
    Text hostAndPort;
    if (CompareText(LeftText(address, 7), "http://", false) == 0) {
        int slash = FindText(address, "/", 8, true);
        hostAndPort = slash <= 0 ? Text(address.substr(7)) : MidText(address, 8, slash - 8);
    } else {
        int slash = FindText(address, "/");
        hostAndPort = slash <= 0 ? Text(address) : LeftText(address, slash - 1);
    }
    int colon = FindText(hostAndPort, ":", {}, true);
    Text portText = colon <= 0 ? Text("80") : Text(std::string_view(hostAndPort).substr(colon));
    double port = std::trunc(TextToNumber(portText));
    // A number no 32-bit integer can hold names no port at all.
    if (!(port >= std::numeric_limits<int>::min() && port <= std::numeric_limits<int>::max()))
        return 0;
    return static_cast<int>(port);
}

}  // namespace lunvexa
