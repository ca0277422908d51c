/*
 * The process id from GetCurrentProcessId, already a 32-bit DWORD.
 */
#include <windows.h>

#include "foundation/owned_message_box.h"

namespace lunvexa {

std::uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

}  // namespace lunvexa
