/*
 * Supplies WipeBytes on Windows through SecureZeroMemory, which the compiler keeps.
 */
#include <windows.h>

#include "foundation/wiped_text.h"

namespace lunvexa {

void WipeBytes(void* data, std::size_t size) noexcept { SecureZeroMemory(data, size); }

}  // namespace lunvexa
