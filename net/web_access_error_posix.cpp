#include "net/web_access_status.h"

namespace lunvexa {
namespace {

// The Internet client leaves libcurl's code of a failed step here; errno
// after a failed transfer would name whatever call came last.
thread_local std::uint32_t lastClientError = 0;

}  // namespace

std::uint32_t LastSystemError() { return lastClientError; }

void SetLastSystemError(std::uint32_t code) { lastClientError = code; }

}  // namespace lunvexa
