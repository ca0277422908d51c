// Each web exchange in the opt-in record (foundation/diagnostic_log.h).
//
// A line: operation, verb, address, step, system code, status text, tab
// separated. Cookie texts and the user and password of an address never
// reach it.
#pragma once

#include <string_view>

#include "foundation/diagnostic_log.h"
#include "net/web_access_status.h"

namespace lunvexa {

void LogWebExchange(std::string_view operation, std::string_view verb, std::string_view address,
                    const WebStatus& status);

}  // namespace lunvexa
