#include "transfer/request.h"

#include <string>

namespace lunvexa {
namespace {

constexpr std::string_view kAgent = "Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)";

}  // namespace

Text BuildRequest(const RequestLines& r) {
    Text out = "GET ";
    if (r.viaProxy) out.append("http://").append(r.target.authority);
    out.append(r.target.path).append(" HTTP/1.1\r\n");
    out.append("Host: ").append(r.target.authority).append("\r\n");
    if (!r.viaProxy) {
        out.append("Accept: */*\r\n");
        out.append("Referer: ").append(r.referer).append("\r\n");
    }
    out.append("User-Agent: ").append(r.userAgent.empty() ? kAgent : r.userAgent).append("\r\n");
    // Through a proxy too: without these a resumed or later part would come
    // back from the file's start, and a cookie-gated redirect would fail.
    if (r.rangeFrom > 0 || r.rangeLast >= 0) {
        out.append("Range: bytes=").append(std::to_string(r.rangeFrom)).append("-");
        if (r.rangeLast >= 0) out.append(std::to_string(r.rangeLast));
        out.append("\r\n");
    }
    if (!r.cookie.empty()) out.append("Cookie: ").append(r.cookie).append("\r\n");
    if (r.viaProxy) {
        out.append("Proxy-Connection: Keep-Alive\r\n");
    } else {
        out.append("Pragma: no-cache\r\n");
        out.append("Cache-Control: no-cache\r\n");
        out.append("Connection: close\r\n");
    }
    out.append("\r\n");
    return out;
}

}  // namespace lunvexa
