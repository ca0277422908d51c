// Where an exchange ended. The operations still give their callers the
// results they always gave (an empty body, the time-out message, blank
// headers); the status rides beside them so that a failure can be told from
// an empty reply, and one failure from another.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/text.h"

namespace lunvexa {

enum class WebStep {
    Done,         // a reply was read
    Refused,      // nothing sent: no address, an unknown verb, or a value that would break its line
    OpenSession,  // the Internet handle could not be opened
    Connect,      // no connection to the host
    OpenRequest,  // the request could not be made
    Send,         // the request or its reply's headers failed
    ReadBody,     // the body grew past what is kept
    TimedOut,     // the caller's time limit passed first
    Redirect,     // a redirect not followed: from https to http, unusable, or one too many
};

struct WebStatus {
    WebStep step = WebStep::Done;
    // The platform's code of the failed call; 0 when it gives none.
    std::uint32_t systemError = 0;
    // The reply's status line, or what went wrong.
    Text text{};

    bool Succeeded() const { return step == WebStep::Done; }
};

const char* StepName(WebStep step);

// A step that ended without a failed system call, so with no code.
WebStatus EndedAt(WebStep step, Text text = {});
// A step whose system call just failed, with the platform's code for it.
WebStatus FailedAt(WebStep step, Text text = {});

// The code the platform left for the calling thread's last failed call.
std::uint32_t LastSystemError();
// Leaves a code for the calling thread, as the system does for its own
// calls: a client library that keeps its codes to itself passes them on here.
void SetLastSystemError(std::uint32_t code);

// The status line of raw headers, or that none came within their buffer.
Text StatusText(const std::optional<Text>& rawHeaders);

}  // namespace lunvexa
