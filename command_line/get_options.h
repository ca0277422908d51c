// The command line of lunvexa-get.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/text.h"

namespace lunvexa {

inline constexpr char kGetUsage[] =
    "usage: lunvexa-get [-c CONNECTIONS] [-o FILE] [--force] URL\n"
    "       lunvexa-get [-c CONNECTIONS] [-o FOLDER] [--force] SHARE-ADDRESS-OR-MESSAGE\n";

struct GetOptions {
    int connections = 5;
    Text output;  // a file for an address, a folder for a share; empty: taken from the address
    bool force = false;
    bool help = false;
    Text target;  // as typed
};

struct ParsedGetOptions {
    std::optional<GetOptions> options;
    Text error;
};

ParsedGetOptions ParseGetOptions(const std::vector<std::string>& args);

}  // namespace lunvexa
