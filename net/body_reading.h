// Reading a reply's body under a limit on what is kept: a server decides how
// much it sends, so no body grows past the size its caller can use.
#pragma once

#include <cstddef>
#include <optional>

#include "foundation/text.h"
#include "net/internet_client.h"

namespace lunvexa {

// Reads in pieces of chunkSize bytes until a read gives none (its end, or a
// failed read). Nothing once the body would grow past limit bytes: reading
// stops there.
std::optional<Bytes> ReadBodyWithin(InternetRequest& request, std::size_t chunkSize,
                                    std::size_t limit);

}  // namespace lunvexa
