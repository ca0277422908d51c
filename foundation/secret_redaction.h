// Secrets masked out of a text before it is recorded: the values of the
// parameters pwd, sign, randsk, sekey and xcode (in an address's query or
// fragment, or a form) and every value of a Cookie or Set-Cookie header
// become "..." (three ASCII dots, as the record mixes code pages).
//
// A parameter's name starts the text or follows ?, &, #, ;, or white space,
// is compared without regard to case after its %XX escapes are decoded, and
// its value runs to the next &, #, ;, white space or the text's end. A
// header's values run to the next ; or line end.
#pragma once

#include <string_view>

#include "foundation/text.h"

namespace lunvexa {

inline constexpr std::string_view kMaskedSecret = "...";

Text WithoutSecrets(std::string_view text);

}  // namespace lunvexa
