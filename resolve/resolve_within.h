// The resolution with the time limit of its two timed exchanges given, so
// that a slow service can be met without waiting out the default.
#pragma once

#include <chrono>

#include "foundation/text.h"

namespace lunvexa {

// The limit of each timed exchange; ResolveShareLink gives kDefaultTimeLimit.
Text ResolveShareLinkWithin(const Text& shareAddress, std::chrono::seconds timeLimit);

// The same with what its final request sent, for a caller that downloads.
struct SingleLink {
    Text address;  // empty when the resolution failed
    Text dlink;
    Text cookie;
};
SingleLink ResolveSingleLinkWithin(const Text& shareAddress, std::chrono::seconds timeLimit);

}  // namespace lunvexa
