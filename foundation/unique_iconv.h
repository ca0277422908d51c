// A converter of iconv's, closed with it.
#pragma once

#include <iconv.h>

#include "foundation/unique_handle.h"

namespace lunvexa {

struct IconvPolicy {
    static iconv_t Invalid() noexcept { return reinterpret_cast<iconv_t>(-1); }
    static bool Close(iconv_t converter) noexcept { return iconv_close(converter) == 0; }
};
using UniqueIconv = UniqueHandle<iconv_t, IconvPolicy>;

}  // namespace lunvexa
