// Shared by the exchange tests: expected request forms and reply bodies.
#pragma once

#include <string>
#include <vector>

#include "testing/recording_server.h"

namespace lunvexa::testing {

inline const std::string kBrowserAccept =
    "Accept: image/gif, image/bmp, image/x-xbitmap, image/jpeg, image/pjpeg, "
    "application/x-shockwave-flash, application/vnd.ms-excel, application/vnd.ms-powerpoint, "
    "application/msword, */*";
inline const std::string kLongAgent =
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727; "
    ".NET CLR 3.0.04506.648; .NET CLR 3.5.21022)";
inline const std::string kShortAgent =
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

// A request as it reaches the server: request line, Host, the lines, body.
inline std::string Form(const RecordingServer& server, const std::string& requestLine,
                        const std::vector<std::string>& lines, const std::string& body = {}) {
    std::string out = requestLine + "\r\nHost: " + server.HostPort() + "\r\n";
    for (const std::string& line : lines) out += line + "\r\n";
    return out + "\r\n" + body;
}

// Bytes that differ from position to position, so a lost or doubled piece shows.
inline std::string Pattern(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return out;
}

// Windows: expires what other programs left in the system's cookie store for
// 127.0.0.1, before a test that checks a request byte for byte.
void ExpireLoopbackCookies();

inline bool HasLine(const std::string& request, const std::string& line) {
    return request.find("\r\n" + line + "\r\n") != std::string::npos;
}

}  // namespace lunvexa::testing
