// The User-Agent of every request for a file's address (the final request,
// lunvexa-get, the lines handed to aria2): the storage hosts refuse an
// address asked for with another one (403, errno 31326 or 31362).
#pragma once

#include <optional>
#include <string_view>

#include "foundation/text.h"

namespace lunvexa {

inline constexpr char kDefaultDownloadAgent[] = "netdisk;11.4.5.14";

// Printable ASCII (blanks inside only), at most 256 bytes: a value that can
// stand on a header line, a command line and an aria2 input line as it is.
bool IsUsableUserAgent(std::string_view value);
inline constexpr char kUserAgentRule[] =
    "--user-agent takes printable ASCII, at most 256 bytes, without a blank at either end";

// The agent from an option's value, or else from LUNVEXA_USER_AGENT, or else
// the default. Nothing, with why, when the value given is not usable: it is
// refused, never sent.
struct AgentChoice {
    std::optional<Text> agent;
    Text why;
};
AgentChoice ChooseDownloadAgent(std::optional<std::string_view> option);

// What every request for an address sends: what UseDownloadAgent set, or
// else LUNVEXA_USER_AGENT when it is usable, or else the default.
Text DownloadAgent();
// Set once at a program's start, before any resolution runs.
void UseDownloadAgent(Text agent);

}  // namespace lunvexa
