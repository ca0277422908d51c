// Splitting an address into the pieces the Internet client is handed. Plain
// text manipulation: unusual input gives the documented odd results.
#pragma once

#include "foundation/text.h"

namespace lunvexa {

// The scheme the address begins with, in small letters: a letter, then
// letters, digits, '+', '-' or '.', ended by "://". Empty when the address
// begins with none; a scheme further on in it is no scheme of the address.
Text UrlScheme(std::string_view address);
// The address's own scheme is https.
bool IsSecureAddress(std::string_view address);

Text UrlHost(std::string_view address);
Text UrlPath(std::string_view address);
// The port after the host of an http:// or https:// address, else 80 or
// 443 by the scheme.
int UrlPort(std::string_view address);

}  // namespace lunvexa
