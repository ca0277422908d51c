// The font family the FLTK window draws its texts with.
#pragma once

#include <string>

namespace lunvexa {

// A sans-serif family that holds Chinese characters, as fontconfig finds it;
// empty when fontconfig knows none.
std::string CjkFontFamily();

}  // namespace lunvexa
