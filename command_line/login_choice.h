// Which login cookie the terminal programs send, and --sign-in and
// --sign-out, which keep one in the login store (login_store.h).
#pragma once

#include <cstdio>

#include "foundation/text.h"
#include "resolve/share_resolution.h"

namespace lunvexa {

inline constexpr char kCookieFileVariable[] = "LUNVEXA_COOKIE_FILE";

// What a failure the service gave for want of a login adds: how to sign in.
inline constexpr char kSignInHint[] =
    "the service wants a signed-in account: sign in once with lunvexa-resolve --sign-in "
    "(it reads BDUSS=...; STOKEN=... from standard input or --cookie-file FILE), or give "
    "--cookie-file FILE or LUNVEXA_COOKIE_FILE";

struct LoginChoice {
    Text cookie;   // empty: requests go without one
    Text refusal;  // why the program stops; names no value
    Text note;     // what a verbose run says of it
};

// --cookie-file, else the file LUNVEXA_COOKIE_FILE names (fromEnvironment,
// null when unset), else what --sign-in stored. A cookie given in a file
// that cannot reach the service over https is refused; a stored one is
// then left unsent.
LoginChoice ChooseLoginCookie(const Text& cookieFile, const char* fromEnvironment);

// Reads the cookie from the file (a file only the user can read), or from
// in when cookieFile is empty, and stores it. Returns why not, empty when
// stored. From a terminal (standard input) one line is read with the echo
// off, after a prompt on standard error.
Text SignIn(const Text& cookieFile, std::FILE* in, bool fromTerminal = false);

// Whether the resolution failed because the service wants a login.
bool WantsLogin(const ShareResolution& resolution);

}  // namespace lunvexa
