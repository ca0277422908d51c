// The opt-in record of exchanges: with LUNVEXA_LOG naming a file, each
// exchange appends one line to it; without it (the default) nothing is
// written anywhere.
//
// A line: operation, verb, address, step, system code, status text, tab
// separated. Cookie texts and the user and password of an address never
// reach it, and control bytes of a value are written as \xNN, so a server
// cannot add lines of its own.
#pragma once

#include <string_view>

#include "net/web_access_status.h"

namespace lunvexa {

void LogWebExchange(std::string_view operation, std::string_view verb, std::string_view address,
                    const WebStatus& status);

// One value as it goes into a line.
Text LoggedValue(std::string_view value);
// The address without the "user:password@" before its host.
Text WithoutCredentials(std::string_view address);

}  // namespace lunvexa
