// Splitting an address into the pieces the Internet client is handed. Plain
// text manipulation: unusual input gives the documented odd results.
#pragma once

#include "foundation/text.h"

namespace lunvexa {

Text UrlHost(std::string_view address);
Text UrlPath(std::string_view address);
int UrlPort(std::string_view address);

}  // namespace lunvexa
