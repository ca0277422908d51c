// The program's icon as 8-bit RGBA rows, top row first (drawn by make_icon.py).
#pragma once

namespace lunvexa {

inline constexpr int kIconSize = 128;
extern const unsigned char kIconRgba[kIconSize * kIconSize * 4];

}  // namespace lunvexa
