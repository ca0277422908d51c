// The one request a connection sends.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/text.h"
#include "transfer/address.h"

namespace lunvexa {

struct RequestLines {
    const Address& target;
    std::int64_t rangeFrom = 0;  // 0: the whole file, no Range line
    std::string_view referer;
    std::string_view cookie;  // name=value, or empty
    bool viaProxy = false;
    // The last byte asked for, -1 for all to the end; a first request that
    // asks for byte 0 alone learns the length without the body.
    std::int64_t rangeLast = -1;
    std::string_view userAgent = {};  // empty: the engine's own
};

Text BuildRequest(const RequestLines& r);

}  // namespace lunvexa
