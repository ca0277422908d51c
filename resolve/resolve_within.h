// The resolution with the time limit of its two timed exchanges given, so
// that a slow service can be met without waiting out the default.
#pragma once

#include <optional>

#include "foundation/text.h"

namespace lunvexa {

// Left out, the timed exchanges keep their default.
Text ResolveShareLinkWithin(const Text& shareAddress, std::optional<int> timeLimitSeconds);

}  // namespace lunvexa
