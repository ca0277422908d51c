/*
 * Turns raw bytes into lowercase hex, two characters per byte with the high nibble first, so byte
 * 0x3a becomes "3a".
 */
#include "transfer/digest.h"

namespace lunvexa {

std::string HexOf(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 15]);
    }
    return hex;
}

}  // namespace lunvexa
