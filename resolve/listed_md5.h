// The md5 a share's listing gives a file. The service sometimes sends it
// scrambled: halves of each half swapped, every digit XORed with its
// position's low four bits, and the tenth digit moved into the letters g-v.
#pragma once

#include <optional>
#include <string_view>

#include "foundation/text.h"

namespace lunvexa {

// The plain md5 in 32 lowercase hex digits, unscrambled where it was;
// nothing for anything else.
std::optional<Text> PlainListedMd5(std::string_view listed);

}  // namespace lunvexa
