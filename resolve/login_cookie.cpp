/*
 * Parses the login cookie a user supplies and decides which request addresses may carry it.
 * ParseLoginCookie reduces lines of name=value pairs to one canonical BDUSS cookie, with an
 * optional STOKEN, or to a reason for refusing. UseLoginCookie stores the cookie under a mutex.
 * LoginCookieFor hands it out only for addresses LoginCookieGoesTo accepts: https, not the home
 * origin, and either the web or storage origin or a host under the service domain.
 */
#include "resolve/login_cookie.h"

#include <algorithm>
#include <mutex>

#include "resolve/service_hosts.h"
#include "resolve/share_parts.h"

namespace lunvexa {
namespace {

std::mutex chosenMutex;
Text& Chosen() {
    static Text chosen;
    return chosen;
}

constexpr std::string_view kAcceptedNames[] = {"BDUSS", "STOKEN"};

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool IsLineByte(char c) { return (c >= ' ' && c < 0x7F) || c == '\t'; }

// The authority of an https address in small letters; nothing for any
// other address.
std::optional<Text> SecureAuthority(std::string_view address) {
    if (!StartsWithNoCase(address, "https://")) return std::nullopt;
    const std::string_view rest = address.substr(8);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // Authorities holding '@', a backslash or a blank give nothing; any port stays part of the
    // authority.
    if (authority.empty() || authority.find_first_of("@\\ ") != std::string_view::npos)
        return std::nullopt;
    Text lower(authority);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return lower;
}

bool UnderServiceDomain(std::string_view authority) {
    constexpr std::string_view kDomain = ".baidu.com";
    // Only the default port: a service host on another port is no service host.
    const std::string_view host =
        authority.ends_with(":443") ? authority.substr(0, authority.size() - 4) : authority;
    // With ':443' cut off above, x:443 compares as x, while any other port leaves a colon here and
    // fails.
    if (host.find(':') != std::string_view::npos) return false;
    // Accepts the domain itself without its leading dot, or a name ending in kDomain with at least
    // one byte before that dot; a name that only ends in the same letters without the dot fails.
    return host == kDomain.substr(1) || (host.size() > kDomain.size() && host.ends_with(kDomain));
}

}  // namespace

ParsedLoginCookie ParseLoginCookie(std::string_view text) {
    const auto refuse = [](Text why) { return ParsedLoginCookie{std::nullopt, std::move(why)}; };
    if (text.size() > kMostLoginCookieText)
        return refuse("it is longer than a login cookie can be");
    // One line end closes the text or each name=value line; nothing else.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') continue;
        // A CR counts only directly before an LF; a lone CR, like any other control or non-ASCII
        // byte, refuses the text.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (!IsLineByte(c)) return refuse("it holds a control byte or a byte outside ASCII");
    }
    // One slot per accepted name, indexed by its place in kAcceptedNames.
    std::optional<Text> values[std::size(kAcceptedNames)];
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = Trimmed(line);
        // Blank lines and lines starting with '#' are skipped.
        if (line.empty() || line.front() == '#') continue;
        // A leading 'Cookie:', as copied from a request header, is dropped.
        if (StartsWithNoCase(line, "Cookie:")) line = Trimmed(line.substr(7));
        while (!line.empty()) {
            const std::size_t end = std::min(line.find(';'), line.size());
            const std::string_view pair = Trimmed(line.substr(0, end));
            // Continues after the ';'; empty pieces, as in 'a=1;;b=2', are skipped.
            line = end < line.size() ? line.substr(end + 1) : std::string_view{};
            if (pair.empty()) continue;
            const std::size_t equals = pair.find('=');
            if (equals == std::string_view::npos) return refuse("a part is no name=value pair");
            const std::string_view name = Trimmed(pair.substr(0, equals));
            const std::string_view value = Trimmed(pair.substr(equals + 1));
            const auto known =
                std::find(std::begin(kAcceptedNames), std::end(kAcceptedNames), name);
            if (known == std::end(kAcceptedNames)) {
                // The name is shown only when it is a plain short word.
                const bool showable = name.size() <= 32 && IsPlainCookieValue(name);
                return refuse(showable ? ConcatText("it names the cookie ", name,
                                                    ", which is not BDUSS or STOKEN")
                                       : Text("it names a cookie other than BDUSS and STOKEN"));
            }
            std::optional<Text>& slot = values[known - std::begin(kAcceptedNames)];
            // A name repeated across lines or pairs refuses the whole text.
            if (slot) return refuse(ConcatText(name, " is given twice"));
            if (!IsPlainCookieValue(value))
                return refuse(ConcatText("the value of ", name,
                                         " is empty, too long or holds a blank, '\"', ',', ';' "
                                         "or '\\'"));
            slot = Text(value);
        }
    }
    // STOKEN alone is refused; BDUSS always leads the built cookie.
    if (!values[0]) return refuse("it holds no BDUSS");
    Text cookie = ConcatText("BDUSS=", *values[0]);
    if (values[1]) cookie += ConcatText("; STOKEN=", *values[1]);
    return {std::move(cookie), {}};
}

bool LoginCookieGoesTo(std::string_view address, std::string_view webOrigin,
                       std::string_view storageOrigin, std::string_view homeOrigin) {
    const std::optional<Text> authority = SecureAuthority(address);
    if (!authority) return false;
    // The maker's server is no host of the service, whatever it is set to.
    const std::size_t homeScheme = homeOrigin.find("://");
    // The home origin's scheme is replaced by https before comparing, so a home origin given with
    // http still matches an https address to that authority; without '://' no comparison is made.
    if (homeScheme != std::string_view::npos &&
        SecureAuthority(ConcatText("https://", homeOrigin.substr(homeScheme + 3))) == authority)
        return false;
    for (const std::string_view origin : {webOrigin, storageOrigin})
        if (const std::optional<Text> own = SecureAuthority(origin); own && *own == *authority)
            return true;
    // Falls back to the service domain when neither origin matches.
    return UnderServiceDomain(*authority);
}

Text LoginCookieFor(std::string_view address) {
    Text cookie;
    {
        std::lock_guard lock(chosenMutex);
        // Copied under the lock, so the check below runs without holding it.
        cookie = Chosen();
    }
    if (cookie.empty() || !LoginCookieGoesTo(address, WebOrigin(), StorageOrigin(), HomeOrigin()))
        return {};
    return cookie;
}

void UseLoginCookie(Text cookie) {
    std::lock_guard lock(chosenMutex);
    Chosen() = std::move(cookie);
}

bool LoginCookieReachesService() {
    const Text web = WebOrigin();
    // Asks whether the web origin's root address would get the cookie under the same rules.
    return LoginCookieGoesTo(ConcatText(web, "/"), web, StorageOrigin(), HomeOrigin());
}

Text JoinedCookies(std::string_view first, std::string_view second) {
    if (first.empty()) return Text(second);
    if (second.empty()) return Text(first);
    // Example: 'a=1;' and 'b=2' give 'a=1; b=2'; when one side is empty the other is returned
    // unchanged.
    return ConcatText(first, first.ends_with(';') ? " " : "; ", second);
}

}  // namespace lunvexa
