// Download addresses: "http://host[:port]/path" or "https://...", the scheme
// in any case.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/text.h"

namespace lunvexa {

struct Address {
    Text host;  // what to connect to (brackets of an IPv6 literal removed)
    std::uint16_t port = 80;
    bool secure = false;  // https: the connection runs over TLS
    Text authority;       // host as written in the address, with its port: the Host line
    Text path;            // from the first "/" on, every blank as %20
};

// Most bytes of path a request may carry.
inline constexpr std::size_t kMostPathBytes = 1023;

// Empty unless the address has a supported scheme and a host followed by "/",
// and holds no control byte (nor a blank before its path).
std::optional<Address> ParseAddress(std::string_view address);

// True when text holds a byte below 0x20 or 0x7F, which no request line or
// header value may carry.
bool HasControlByte(std::string_view text);

// The address up to, not including, its last "/".
Text DefaultReferer(std::string_view address);

// "host:port" of an HTTP proxy.
std::optional<Address> ParseProxy(std::string_view server);

}  // namespace lunvexa
