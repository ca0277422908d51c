// The command line of lunvexa-get.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/text.h"

namespace lunvexa {

inline constexpr char kGetUsage[] =
    "usage: lunvexa-get [-q] [-c CONNECTIONS] [--tries N] [-o FILE] [--force] [--ca-file FILE] "
    "[--user-agent UA] URL\n"
    "       lunvexa-get [-q] [-c CONNECTIONS] [--tries N] [-o FOLDER] [--force] [--ca-file FILE] "
    "[--user-agent UA] [--cookie-file FILE] SHARE-ADDRESS-OR-MESSAGE\n"
    "A file with NAME.aria2 beside it is not finished: the same command continues it.\n"
    "LUNVEXA_CA_FILE names a CA file when --ca-file is not given, LUNVEXA_USER_AGENT the\n"
    "User-Agent when --user-agent is not given. A share's login cookie comes from\n"
    "--cookie-file, LUNVEXA_COOKIE_FILE or what lunvexa-resolve --sign-in stored.\n";

inline constexpr int kDefaultTries = 10;

struct GetOptions {
    int connections = 5;
    int tries = kDefaultTries;  // in a row without progress before a file is given up
    bool quiet = false;
    Text output;  // a file for an address, a folder for a share; empty: taken from the address
    Text caFile;  // a CA trusted for https besides the system's
    std::optional<Text> userAgent;  // --user-agent, checked
    Text cookieFile;                // --cookie-file: the login cookie for a share
    bool force = false;
    bool help = false;
    bool version = false;
    Text target;  // as typed
};

struct ParsedGetOptions {
    std::optional<GetOptions> options;
    Text error;
};

ParsedGetOptions ParseGetOptions(const std::vector<std::string>& args);

}  // namespace lunvexa
