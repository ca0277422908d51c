// What the service's error codes mean to the person who pasted the share:
// one short text for each code of each interface that users report, saying
// what happened and what to do. Texts are GBK, like every text the window
// shows.
#pragma once

#include <optional>
#include <string_view>

#include "foundation/text.h"
#include "resolve/share_resolution.h"

namespace lunvexa {

// The text for the code the interface gave; the empty text for a code the
// table does not know, whose step then says what it can.
Text ServiceErrorText(ServiceCall call, long long code);

// Whether the code is the service asking for a signed-in account, or for
// a login that has expired.
bool IsLoginDemand(const ServiceError& error);

// The storage host's refusal of a final request: the error_code of its JSON
// body, else 403 for a plain 403; nothing for a status below 400 or another
// refusal without a code.
std::optional<long long> StorageRefusalCode(int status, std::string_view body);

// The text of a page in none of the forms the resolver reads.
inline constexpr char kPageFormatText[] = "页面格式已变化";

}  // namespace lunvexa
