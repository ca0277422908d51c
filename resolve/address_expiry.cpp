/*
 * Reads when a download address expires from its own query and formats that time as UTC text.
 * AddressExpiry cuts the query between '?' and '#' and takes exactly one expires= and one time=,
 * or dstime= when time= is absent. It turns the lifetime into seconds and adds it to the signing
 * time; any irregular part gives nothing. ExpiryText turns such seconds into a calendar date and
 * clock time with the standard chrono calendar types.
 */
#include "resolve/address_expiry.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace lunvexa {
namespace {

// At most 366 days, 31622400 s; 367d gives 31708800 s and is refused.
constexpr long long kLongestLifetime = 366LL * 24 * 3600;
// Past the year 9999 the text would need more digits.
constexpr long long kLatestTime = 253402300799LL;

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

long long Number(std::string_view digits) {
    long long n = 0;
    for (char c : digits) n = n * 10 + (c - '0');
    return n;
}

// The one value of key in the query; nothing when absent or given twice.
std::optional<std::string_view> OnlyValue(std::string_view query, std::string_view key) {
    std::optional<std::string_view> found;
    // Runs while at <= size, so a query ending in '&' still looks at its empty last piece. A pair
    // must be the key followed by '=', so dstime= never counts as time=. An empty value after key=
    // is still found and left for the caller to refuse.
    for (std::size_t at = 0; at <= query.size();) {
        std::size_t end = query.find('&', at);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view pair = query.substr(at, end - at);
        if (pair.size() > key.size() && pair.starts_with(key) && pair[key.size()] == '=') {
            // A second occurrence makes the key ambiguous, so the result is nothing.
            if (found) return std::nullopt;
            found = pair.substr(key.size() + 1);
        }
        at = end + 1;
    }
    return found;
}

std::optional<long long> Lifetime(std::string_view value) {
    // One to four digits plus a unit letter: 8h gives 8 * 3600 = 28800 s. 99999h is too long and
    // 0h gives zero, so both are refused.
    if (value.size() < 2 || value.size() > 5) return std::nullopt;
    const std::string_view digits = value.substr(0, value.size() - 1);
    if (!AllDigits(digits)) return std::nullopt;
    long long unit = 0;
    switch (value.back()) {
        case 's':
            unit = 1;
            break;
        case 'm':
            unit = 60;
            break;
        case 'h':
            unit = 3600;
            break;
        case 'd':
            unit = 86400;
            break;
        default:
            return std::nullopt;
    }
    const long long seconds = Number(digits) * unit;
    if (seconds == 0 || seconds > kLongestLifetime) return std::nullopt;
    return seconds;
}

}  // namespace

std::optional<long long> AddressExpiry(std::string_view address) {
    const std::size_t question = address.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    std::string_view query = address.substr(question + 1);
    query = query.substr(0, query.find('#'));
    const std::optional<std::string_view> expires = OnlyValue(query, "expires");
    std::optional<std::string_view> signedAt = OnlyValue(query, "time");
    // time= wins over dstime= when both are present.
    if (!signedAt) signedAt = OnlyValue(query, "dstime");
    if (!expires || !signedAt || signedAt->size() > 11 || !AllDigits(*signedAt))
        return std::nullopt;
    const std::optional<long long> lifetime = Lifetime(*expires);
    if (!lifetime) return std::nullopt;
    // Example: time=1700000000 and expires=8h give 1700000000 + 28800 = 1700028800.
    const long long at = Number(*signedAt) + *lifetime;
    if (at > kLatestTime) return std::nullopt;
    return at;
}

Text ExpiryText(std::optional<long long> secondsSince1970) {
    // Negative values and values past kLatestTime are refused, so the year keeps four digits and
    // the 32-byte buffer suffices.
    if (!secondsSince1970 || *secondsSince1970 < 0 || *secondsSince1970 > kLatestTime) return "-";
    using namespace std::chrono;
    const sys_seconds at{seconds(*secondsSince1970)};
    const sys_days day = floor<days>(at);
    const year_month_day date(day);
    const hh_mm_ss time(at - day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lldZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<long long>(time.hours().count()),
                  static_cast<long long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    return text;
}

}  // namespace lunvexa
