// When a file's download address stops working, as the address itself says:
// its query's expires= (a lifetime such as 8h or 1h) counted from its time=
// (the storage host's signing time, seconds since 1970), or from dstime= in
// a share-download link.
#pragma once

#include <optional>
#include <string_view>

#include "foundation/text.h"

namespace lunvexa {

// Seconds since 1970; nothing when the address does not say, or says it in
// any but the plain form: one expires= of 1 to 4 digits and s, m, h or d,
// at most a year, and one time= (or dstime=) of 1 to 11 digits. A key given
// twice says nothing.
std::optional<long long> AddressExpiry(std::string_view address);

// "YYYY-MM-DDTHH:MM:SSZ", or "-" when nothing is known.
Text ExpiryText(std::optional<long long> secondsSince1970);

}  // namespace lunvexa
