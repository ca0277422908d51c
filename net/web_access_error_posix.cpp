#include "net/web_access_status.h"

namespace lunvexa {

// libcurl keeps its errors to itself and the Internet client passes none
// on; errno after a failed transfer would name whatever call came last.
std::uint32_t LastSystemError() { return 0; }

}  // namespace lunvexa
