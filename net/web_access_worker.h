// The worker side of the timed web access: one exchange, performed on the
// thread that calls it.
#pragma once

#include <stop_token>

#include "net/web_access.h"

namespace lunvexa {

struct WorkerOptions {
    bool followRedirects = true;
};

// When nothing could be exchanged the body, raw headers and cookies are all
// empty, so that nothing passes for a reply. Once a stop is requested it
// reads no further (the caller has let go).
WebReply WebAccessWorker(const WebRequest& request, const WorkerOptions& options = {},
                         std::stop_token stop = {});

}  // namespace lunvexa
