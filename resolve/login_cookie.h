// The user's own login cookie for the service (BDUSS, with STOKEN for some
// calls), which opens shares that answer anonymous visitors with a login
// demand. It is a password in all but name: it goes only over https and
// only to the service's hosts, and never into a log or a message.
#pragma once

#include <optional>
#include <string_view>

#include "foundation/text.h"

namespace lunvexa {

// The most bytes a cookie file or a signed-in store may hold.
inline constexpr std::size_t kMostLoginCookieText = 8 * 1024;

struct ParsedLoginCookie {
    std::optional<Text> cookie;  // "BDUSS=...; STOKEN=..." in that order
    Text refusal;                // why not, naming no value; empty when read
};

// A "Cookie:"-header-like line ("BDUSS=...; STOKEN=..."), or name=value
// lines. Only BDUSS and STOKEN are taken, BDUSS is required, each at most
// once, and each value is a plain cookie value; a CR inside a line, a NUL or
// any other byte outside printable ASCII refuses the whole text.
ParsedLoginCookie ParseLoginCookie(std::string_view text);

// Whether a request to the address may carry the login cookie: an https
// address of the web or storage origin (each only when it is https itself),
// or of a host under the service's domain, and never of the maker's home
// origin nor an address with user information.
bool LoginCookieGoesTo(std::string_view address, std::string_view webOrigin,
                       std::string_view storageOrigin, std::string_view homeOrigin);

// The login cookie a request to the address carries: what UseLoginCookie
// set, where LoginCookieGoesTo allows it for the host settings; else empty.
Text LoginCookieFor(std::string_view address);
// Set at a program's start, and by the window whenever its user signs in or
// out; each request of a resolution under way reads it anew.
void UseLoginCookie(Text cookie);
// Whether the web origin is one the login cookie can go to at all.
bool LoginCookieReachesService();

// Two Cookie texts as one line; either may be empty.
Text JoinedCookies(std::string_view first, std::string_view second);

}  // namespace lunvexa
