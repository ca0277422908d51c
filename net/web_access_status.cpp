#include "net/web_access_status.h"

namespace lunvexa {

const char* StepName(WebStep step) {
    switch (step) {
        case WebStep::Done:
            return "done";
        case WebStep::Refused:
            return "refused";
        case WebStep::OpenSession:
            return "open-session";
        case WebStep::Connect:
            return "connect";
        case WebStep::OpenRequest:
            return "open-request";
        case WebStep::Send:
            return "send";
        case WebStep::ReadBody:
            return "read-body";
        case WebStep::TimedOut:
            return "timed-out";
        case WebStep::Redirect:
            return "redirect";
    }
    return "unknown";
}

WebStatus EndedAt(WebStep step, Text text) { return {.step = step, .text = std::move(text)}; }

WebStatus FailedAt(WebStep step, Text text) {
    return {.step = step, .systemError = LastSystemError(), .text = std::move(text)};
}

Text StatusText(const std::optional<Text>& rawHeaders) {
    if (!rawHeaders) return "no headers within 2048 bytes";
    return rawHeaders->substr(0, rawHeaders->find("\r\n"));
}

}  // namespace lunvexa
