/*
 * Reads a reply body chunk by chunk, returning what came once a read yields nothing, and nothing
 * once the body would pass limit.
 */
#include "net/body_reading.h"

namespace lunvexa {

std::optional<Bytes> ReadBodyWithin(InternetRequest& request, std::size_t chunkSize,
                                    std::size_t limit) {
    Bytes body;
    Bytes buffer(chunkSize, '\0');
    for (;;) {
        std::size_t count = 0;
        request.Read(buffer.data(), buffer.size(), count);
        if (count == 0) return body;
        // The subtraction cannot wrap, since body never grows past limit.
        if (count > limit - body.size()) return std::nullopt;
        body.append(buffer.data(), count);
    }
}

}  // namespace lunvexa
