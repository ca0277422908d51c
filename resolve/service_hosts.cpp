#include "resolve/service_hosts.h"

#include <algorithm>
#include <cstdlib>

namespace lunvexa {
namespace {

constexpr std::string_view kServiceDomain = "baidu.com";

// Only ASCII letters, digits, '.', '-', ':' and brackets (for IPv6 literals) pass. A '/', '@',
// space or any byte above 0x7F makes the setting no origin.
bool IsHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == ':' || c == '[' || c == ']';
}

Text Origin(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    // An empty variable counts as unset and takes the fallback. A variable that is set but invalid
    // gives the empty text, not the fallback.
    return OriginFromSetting(value && *value ? value : fallback).value_or(Text{});
}

std::string_view SchemeOf(std::string_view address) {
    if (StartsWithNoCase(address, "https://")) return address.substr(0, 5);
    if (StartsWithNoCase(address, "http://")) return address.substr(0, 4);
    return {};
}

Text Lower(std::string_view text) {
    Text out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return out;
}

// The host of an authority, without its port, in small letters.
Text HostName(std::string_view authority) {
    // A bracketed host keeps its brackets and drops the port: "[::1]:8080" gives "[::1]". A '['
    // with no ']' gives the empty text, because npos + 1 wraps to 0. Otherwise "Host:80" gives
    // "host".
    if (!authority.empty() && authority.front() == '[')
        return Lower(authority.substr(0, authority.find(']') + 1));
    return Lower(authority.substr(0, authority.find(':')));
}

bool UnderServiceDomain(std::string_view host) {
    // The domain itself matches, or a name that ends in '.' followed by the domain. A name that
    // only ends in the same letters, with no dot before them, does not match.
    return host == kServiceDomain ||
           (host.size() > kServiceDomain.size() && host.ends_with(kServiceDomain) &&
            host[host.size() - kServiceDomain.size() - 1] == '.');
}

}  // namespace

std::optional<Text> OriginFromSetting(std::string_view setting) {
    const std::string_view scheme = SchemeOf(setting);
    // The "://" after the scheme is skipped by adding 3 to the scheme's length.
    const std::string_view authority = scheme.empty() ? setting : setting.substr(scheme.size() + 3);
    if (authority.empty() || authority.size() > 255 ||
        !std::all_of(authority.begin(), authority.end(), IsHostChar) || HostName(authority).empty())
        return std::nullopt;
    return ConcatText(scheme.empty() ? Text("https") : Lower(scheme), "://", authority);
}

Text WebOrigin() { return Origin("LUNVEXA_WEB_HOST", "pan.baidu.com"); }
Text StorageOrigin() { return Origin("LUNVEXA_STORAGE_HOST", "pcs.baidu.com"); }
// No server of the maker's exists yet; a reserved name fails at once.
Text HomeOrigin() { return Origin("LUNVEXA_HOME_HOST", "lunvexa-home.invalid"); }

Text HostSettingFault() {
    // The variables are checked in this fixed order and only the first bad one is named. An unset
    // or empty variable is skipped, because its default applies.
    for (const char* variable : {"LUNVEXA_WEB_HOST", "LUNVEXA_STORAGE_HOST", "LUNVEXA_HOME_HOST"}) {
        const char* value = std::getenv(variable);
        if (value && *value && !OriginFromSetting(value))
            return ConcatText(variable,
                              " takes host or host:port (reached over https), or "
                              "http://host:port or https://host:port");
    }
    return {};
}

Text ServicePageAddress(std::string_view address, std::string_view webOrigin) {
    if (!StartsWithNoCase(address, "http://")) return Text(address);
    const std::string_view rest = address.substr(7);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    const std::string_view webScheme = SchemeOf(webOrigin);
    const std::string_view webAuthority =
        webScheme.empty() ? std::string_view{} : webOrigin.substr(webScheme.size() + 3);
    if (!webAuthority.empty() && Lower(authority) == Lower(webAuthority))
        return ConcatText(webScheme, "://", rest);
    if (UnderServiceDomain(HostName(authority))) return ConcatText("https://", rest);
    return Text(address);
}

}  // namespace lunvexa
