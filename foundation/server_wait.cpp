/*
 * Caps server waits by an optional test limit. The limit is read once from the environment and
 * kept in a function-local static, so later changes to the variable have no effect.
 * ServerWaitSeconds converts the result to seconds, rounds up and keeps at least 1.
 */
#include "foundation/server_wait.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace lunvexa {
namespace {

std::optional<std::chrono::milliseconds> TestCap() {
    static const std::optional<std::chrono::milliseconds> cap =
        []() -> std::optional<std::chrono::milliseconds> {
        const char* value = std::getenv("LUNVEXA_TEST_WAIT_LIMIT");
        if (value == nullptr || *value == '\0') return std::nullopt;
        char* end = nullptr;
        const long seconds = std::strtol(value, &end, 10);
        // Text after the digits, or a value outside 1 to 86400 seconds, leaves the cap unset.
        if (*end != '\0' || seconds < 1 || seconds > 24 * 3600) return std::nullopt;
        return std::chrono::seconds(seconds);
    }();
    return cap;
}

}  // namespace

std::chrono::milliseconds ServerWait(std::chrono::milliseconds shipped) {
    const std::optional<std::chrono::milliseconds> cap = TestCap();
    return cap ? std::min(shipped, *cap) : shipped;
}

long ServerWaitSeconds(long shipped) {
    const auto wait = ServerWait(std::chrono::seconds(shipped));
    // Example: shipped 30 with a cap of 5 gives 5. Shipped 0 gives 0 ms, which becomes 1.
    return std::max(1L, static_cast<long>(std::chrono::ceil<std::chrono::seconds>(wait).count()));
}

}  // namespace lunvexa
