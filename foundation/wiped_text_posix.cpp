/*
 * Supplies WipeBytes on POSIX through explicit_bzero, which the compiler keeps.
 */
#include <string.h>

#include "foundation/wiped_text.h"

namespace lunvexa {

void WipeBytes(void* data, std::size_t size) noexcept { explicit_bzero(data, size); }

}  // namespace lunvexa
