// The request texts the web-access operations hand to the Internet client,
// and the cookies they take from a reply. Pure functions of their inputs.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/text.h"
#include "foundation/web_address.h"

namespace lunvexa {

inline constexpr char kDefaultAcceptLine[] =
    "Accept: image/gif, image/bmp, image/x-xbitmap, image/jpeg, image/pjpeg, "
    "application/x-shockwave-flash, application/vnd.ms-excel, application/vnd.ms-powerpoint, "
    "application/msword, */*\r\n";
inline constexpr char kWorkerDefaultAgent[] =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727; "
    ".NET CLR 3.0.04506.648; .NET CLR 3.5.21022)";
inline constexpr char kPlainAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

// The texts that build header lines return nothing when the address or
// cookie text put into a line could end it (wire_headers.h): the request is
// then refused.

// The address as the timed and synchronous exchanges split it, with the odd
// results of url_parts.h: secure by the address's own scheme.
WebAddress OperationAddress(const Text& address);

// Timed exchange (worker side). The cookie store stays out of a request
// that carries cookies of its caller.
Text WorkerUserAgent(const Text& headers);
bool WorkerUsesCookieStore(const Text& cookieText);
// Accept, Referer (or the "RefererNo" marker) and Accept-Language defaults.
std::optional<Text> CompleteWorkerHeaders(Text headers, const Text& address);
// The POST body lines and the cookie line for the send.
std::optional<Text> WorkerSendHeaders(Text headers, const Text& verb, const Bytes& body,
                                      const Text& cookieText);

// Synchronous exchange.
std::optional<Text> CompleteSyncHeaders(Text headers, const Text& url);
std::optional<Text> SyncSendHeaders(Text headers, const Text& verb, const Text& postData,
                                    const Text& cookies);

// Plain page fetch.
inline constexpr char kPlainAcceptType[] = "Accept: */* \r\n";
inline constexpr char kPlainHeaders[] = "Accept: */*\r\n\r\n";
// Content-Length plus 1 up to 102400; 10240 when absent or not above 0.
int PlainFetchBufferSize(const Text* contentLength);

// What the raw response headers say about cookies: the text "n1=v1;n2=v2;"
// ready to send again, and each Set-Cookie line split into name and data for
// the cookie store.
struct CapturedCookies {
    Text cookieText;
    std::vector<std::pair<Text, Text>> store;
};
CapturedCookies CaptureCookies(const Text& rawHeaders);

// The value of the cookie named name in a Cookie line's text ("a=1; b=2"):
// the first of that name; nothing when there is none.
std::optional<Text> CookieValueIn(std::string_view cookieLine, std::string_view name);

}  // namespace lunvexa
