/*
 * Returns a listed md5 as 32 lowercase hex digits. All-hex input is only lowercased. Otherwise the
 * tenth digit must be a letter g to v, every digit is XORed with its position's low four bits, and
 * the four 8-digit groups are reordered.
 */
#include "resolve/listed_md5.h"

#include "foundation/text.h"

namespace lunvexa {
namespace {

constexpr std::size_t kDigits = 32;
constexpr std::size_t kMovedDigit = 9;

}  // namespace

std::optional<Text> PlainListedMd5(std::string_view listed) {
    if (listed.size() != kDigits) return std::nullopt;
    bool plain = true;
    for (const char c : listed) plain = plain && HexDigitValue(c) >= 0;
    if (plain) {
        Text lower(listed);
        for (char& c : lower)
            if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        return lower;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    Text mixed(kDigits, '0');
    for (std::size_t i = 0; i < kDigits; ++i) {
        const char c = listed[i];
        int value = HexDigitValue(c);
        if (i == kMovedDigit) {
            const char lower = c >= 'G' && c <= 'V' ? static_cast<char>(c - 'A' + 'a') : c;
            // Example: 'h' or 'H' gives 1, and at this position 1 ^ 9 = 8.
            value = lower >= 'g' && lower <= 'v' ? lower - 'g' : -1;
        }
        if (value < 0) return std::nullopt;
        mixed[i] = kHex[value ^ static_cast<int>(i & 15)];
    }
    // Output groups are input digits 8-15, 0-7, 24-31, then 16-23.
    return mixed.substr(8, 8) + mixed.substr(0, 8) + mixed.substr(24, 8) + mixed.substr(16, 8);
}

}  // namespace lunvexa
