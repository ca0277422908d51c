#include <windows.h>

#include "net/web_access_status.h"

namespace lunvexa {

std::uint32_t LastSystemError() { return GetLastError(); }

void SetLastSystemError(std::uint32_t code) { SetLastError(code); }

}  // namespace lunvexa
