// The one request a connection sends.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/text.h"
#include "update/download/address.h"

namespace lunvexa {

struct RequestLines {
    const Address& target;
    std::int64_t rangeFrom = 0;  // 0: the whole file, no Range line
    std::string_view referer;
    std::string_view cookie;  // name=value, or empty
    bool viaProxy = false;
};

Text BuildRequest(const RequestLines& r);

}  // namespace lunvexa
