// How long a libcurl exchange waits on a server: the same for the Internet
// client's requests and the resolution's final request.
#pragma once

#include <curl/curl.h>

namespace lunvexa {

// 60 s to connect and silenceSeconds without a byte before the transfer gives
// up, both through ServerWait. No signal marks a timed-out name lookup, as the
// transfers run on threads of their own.
void LimitServerWaits(CURL* transfer, long silenceSeconds);

}  // namespace lunvexa
