/*
 * Copies a text byte by byte while masking secret values, trying two cases at each position. The
 * first is a cookie: mark in any case, after which every value up to the line end is masked. The
 * second is a name at a name start whose decoded, lower-cased form equals one of the listed names.
 * Masked values are replaced by kMaskedSecret; everything else, separators included, is copied
 * unchanged.
 */
#include "foundation/secret_redaction.h"

#include <array>
#include <cctype>

#include "foundation/text.h"

namespace lunvexa {
namespace {

constexpr std::array<std::string_view, 5> kSecretNames = {"pwd", "sign", "randsk", "sekey",
                                                          "xcode"};
constexpr std::string_view kCookieMark = "cookie:";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool StartsName(char before) {
    return before == '?' || before == '&' || before == '#' || before == ';' || IsSpace(before);
}
bool EndsValue(char c) { return c == '&' || c == '#' || c == ';' || IsSpace(c); }
bool EndsName(char c) { return c == '=' || c == '?' || EndsValue(c); }

// Lower case with %XX decoded, so that an escaped spelling is no way round.
std::string DecodedName(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        // A % counts as an escape only when two hex digits follow it; otherwise it is kept, so a
        // trailing 50% stays 50%.
        if (c == '%' && i + 2 < name.size() && HexDigitValue(name[i + 1]) >= 0 &&
            HexDigitValue(name[i + 2]) >= 0) {
            c = static_cast<char>(HexDigitValue(name[i + 1]) * 16 + HexDigitValue(name[i + 2]));
            i += 2;
        }
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

bool IsSecretName(std::string_view name) {
    // The whole decoded name must equal a listed one, so a longer name that merely contains one is
    // left alone.
    const std::string decoded = DecodedName(name);
    for (const std::string_view secret : kSecretNames)
        if (decoded == secret) return true;
    return false;
}

bool CookieMarkAt(std::string_view text, std::size_t at) {
    // The mark is matched in any case and at any position, so the tail of Set-Cookie: is found as
    // well.
    if (text.size() - at < kCookieMark.size()) return false;
    for (std::size_t k = 0; k < kCookieMark.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(text[at + k])) != kCookieMark[k]) return false;
    return true;
}

// Every value of the header's pairs, from just after its colon; returns
// where the header ends.
std::size_t MaskCookieValues(std::string_view text, std::size_t at, Text& out) {
    // Example: after the mark, a=1; b=2 becomes a=...; b=... because names, spaces and semicolons
    // are copied and each value after = is skipped. The line break itself is left for the caller
    // to copy.
    while (at < text.size() && text[at] != '\r' && text[at] != '\n') {
        const char c = text[at++];
        out += c;
        if (c != '=') continue;
        while (at < text.size() && text[at] != ';' && text[at] != '\r' && text[at] != '\n') ++at;
        out += kMaskedSecret;
    }
    return at;
}

}  // namespace

Text WithoutSecrets(std::string_view text) {
    Text out;
    std::size_t at = 0;
    while (at < text.size()) {
        // The cookie check comes first, so a header is masked as a whole before its pairs could be
        // taken as parameters.
        if (CookieMarkAt(text, at)) {
            out += text.substr(at, kCookieMark.size());
            at = MaskCookieValues(text, at + kCookieMark.size(), out);
            continue;
        }
        if (at == 0 || StartsName(text[at - 1])) {
            std::size_t nameEnd = at;
            while (nameEnd < text.size() && !EndsName(text[nameEnd])) ++nameEnd;
            // The name must be non-empty and end at =. A name ending at ? or a separator is no
            // parameter, and its first byte is copied as plain text. Example: a?pwd=x&b becomes
            // a?pwd=...&b.
            if (nameEnd < text.size() && text[nameEnd] == '=' && nameEnd > at &&
                IsSecretName(text.substr(at, nameEnd - at))) {
                out += text.substr(at, nameEnd + 1 - at);
                out += kMaskedSecret;
                at = nameEnd + 1;
                while (at < text.size() && !EndsValue(text[at])) ++at;
                continue;
            }
        }
        out += text[at++];
    }
    return out;
}

}  // namespace lunvexa
