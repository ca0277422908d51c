// A small reader of the JSON the service sends. The text comes from the
// network, so nesting, the number of values and every string are bounded,
// and anything outside the grammar gives nothing rather than a guess.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lunvexa {

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    // A string's UTF-8 bytes with its escapes decoded; a number's literal
    // text; "true" or "false".
    std::string text;
    std::vector<JsonValue> items;
    // An object's members in their order: names[i] names items[i].
    std::vector<std::string> names;

    // The first member of that name, or nothing when this is no object.
    const JsonValue* Member(std::string_view name) const;
    // A whole number without sign, fraction or exponent, from a number or a
    // string of digits, at most 20 digits.
    std::optional<std::string> Digits() const;
    // An integer within +-10^15 from a number; nothing for any other value.
    std::optional<long long> Integer() const;
};

// Objects and arrays nested deeper than this are refused.
inline constexpr std::size_t kJsonDepthLimit = 24;
inline constexpr std::size_t kJsonValueLimit = 200000;

// The whole text as one value, blanks around it allowed.
std::optional<JsonValue> ReadJson(std::string_view text);
// One value starting at text[at] (after blanks); end receives the position
// after it. What follows is not looked at.
std::optional<JsonValue> ReadJsonAt(std::string_view text, std::size_t at, std::size_t* end = nullptr);

}  // namespace lunvexa
