/*
 * Chooses the User-Agent for address requests and keeps one chosen agent for the whole process. An
 * option is judged first, then LUNVEXA_USER_AGENT, then the default. UseDownloadAgent stores an
 * agent under a mutex. DownloadAgent returns that stored agent, or chooses again on each call
 * until one is stored.
 */
#include "resolve/download_agent.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace lunvexa {
namespace {

std::mutex chosenMutex;
std::optional<Text>& Chosen() {
    static std::optional<Text> chosen;
    return chosen;
}

}  // namespace

bool IsUsableUserAgent(std::string_view value) {
    // Only bytes from blank up to tilde pass; tab, DEL and bytes above 0x7F (negative as signed
    // char) fail.
    return !value.empty() && value.size() <= 256 && value.front() != ' ' && value.back() != ' ' &&
           std::all_of(value.begin(), value.end(), [](char c) { return c >= ' ' && c < 0x7F; });
}

AgentChoice ChooseDownloadAgent(std::optional<std::string_view> option) {
    if (option) {
        if (IsUsableUserAgent(*option)) return {.agent = Text(*option), .why = {}};
        return {.agent = std::nullopt, .why = kUserAgentRule};
    }
    const char* variable = std::getenv("LUNVEXA_USER_AGENT");
    if (!variable || !*variable) return {.agent = Text(kDefaultDownloadAgent), .why = {}};
    if (IsUsableUserAgent(variable)) return {.agent = Text(variable), .why = {}};
    return {.agent = std::nullopt,
            .why =
                "LUNVEXA_USER_AGENT takes printable ASCII, at most 256 bytes, without a "
                "blank at either end"};
}

Text DownloadAgent() {
    {
        std::lock_guard lock(chosenMutex);
        if (Chosen()) return *Chosen();
    }
    // An unusable LUNVEXA_USER_AGENT gives no agent here, so the default is sent instead of the
    // request being refused.
    return ChooseDownloadAgent(std::nullopt).agent.value_or(Text(kDefaultDownloadAgent));
}

void UseDownloadAgent(Text agent) {
    std::lock_guard lock(chosenMutex);
    // An unusable agent is dropped without notice, keeping any earlier choice.
    if (IsUsableUserAgent(agent)) Chosen() = std::move(agent);
}

}  // namespace lunvexa
