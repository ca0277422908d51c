// One call of a running aria2's JSON-RPC interface over plain HTTP.
#pragma once

#include <chrono>

#include "command_line/aria2.h"

namespace lunvexa {

// Sends the request built by Aria2AddUriRequest and reads the answer, within
// the time limit and kMostRpcReplyBytes.
Aria2Answer CallAria2(const Address& rpc, const Text& request, int id,
                      std::chrono::seconds timeLimit = std::chrono::seconds(30));

}  // namespace lunvexa
