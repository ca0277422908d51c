/*
 * The process id from getpid, as an unsigned 32-bit number.
 */
#include <unistd.h>

#include "foundation/owned_message_box.h"

namespace lunvexa {

std::uint32_t CurrentProcessId() { return static_cast<std::uint32_t>(getpid()); }

}  // namespace lunvexa
