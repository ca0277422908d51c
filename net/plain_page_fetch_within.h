// The plain page fetch with its overall time limit given, so that a slow
// server can be met without waiting out the default.
#pragma once

#include <chrono>

#include "foundation/text.h"
#include "net/web_access_status.h"

namespace lunvexa {

// The default: a server that is still sending, however slowly, is given up.
inline constexpr std::chrono::milliseconds kPlainFetchLimit = std::chrono::seconds(60);

// Empty when the page has not arrived whole within the limit.
Bytes PlainPageFetchWithin(const Text& address, std::chrono::milliseconds limit);
// The same with where the fetch ended, so that a caller can tell a time-out.
Bytes PlainPageFetchWithin(const Text& address, std::chrono::milliseconds limit, WebStatus& status);

}  // namespace lunvexa
