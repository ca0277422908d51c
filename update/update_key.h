// The maker's public key that this build checks an update's signature with.
#pragma once

#include <string_view>

namespace lunvexa {

// The uncompressed P-256 point (65 bytes) that LUNVEXA_UPDATE_KEY named at
// build time; empty for a build without a key, which installs no update.
std::string_view BuildUpdateKey();

}  // namespace lunvexa
