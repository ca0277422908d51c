/*
 * Sets libcurl to give up after the connect limit or when under one byte per second arrives for
 * silenceSeconds, both passed through ServerWaitSeconds.
 */
#include "net/server_waits_curl.h"

#include "foundation/server_wait.h"

namespace lunvexa {

void LimitServerWaits(CURL* transfer, long silenceSeconds) {
    curl_easy_setopt(transfer, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(transfer, CURLOPT_CONNECTTIMEOUT, ServerWaitSeconds(60));
    curl_easy_setopt(transfer, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(transfer, CURLOPT_LOW_SPEED_TIME, ServerWaitSeconds(silenceSeconds));
}

}  // namespace lunvexa
