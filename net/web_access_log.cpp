#include "net/web_access_log.h"

namespace lunvexa {

void LogWebExchange(std::string_view operation, std::string_view verb, std::string_view address,
                    const WebStatus& status) {
    AppendLogLine({operation, verb, WithoutCredentials(address), StepName(status.step),
                   NumberToText(status.systemError), status.text});
}

}  // namespace lunvexa
