// The command line of lunvexa-resolve.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/text.h"
#include "transfer/address.h"

namespace lunvexa {

inline constexpr char kResolveUsage[] =
    "usage: lunvexa-resolve [-v] [--long | --aria2 |\n"
    "                        --rpc URL [--rpc-secret-file FILE | --rpc-secret TOKEN]]\n"
    "                       [--user-agent UA] [--cookie-file FILE] [ADDRESS-OR-MESSAGE ...]\n"
    "       lunvexa-resolve --sign-in [--cookie-file FILE] | --sign-out\n"
    "Without an argument, each line of standard input is resolved.\n"
    "The RPC secret is safe in the environment variable LUNVEXA_RPC_SECRET or as the\n"
    "first line of a file only you can read (--rpc-secret-file); --rpc-secret shows it\n"
    "to every user of this computer. The login cookie (BDUSS=...; STOKEN=...) comes from\n"
    "--cookie-file, LUNVEXA_COOKIE_FILE or what --sign-in stored.\n";

enum class ResolveOutput { Addresses, Long, Aria2Input, Rpc };

struct ResolveOptions {
    ResolveOutput output = ResolveOutput::Addresses;
    std::optional<Address> rpc;
    Text rpcAddress;                // as given, for messages
    Text rpcSecret;                 // from --rpc-secret, else as TakeRpcSecret found it
    Text rpcSecretFile;             // --rpc-secret-file
    std::optional<Text> userAgent;  // --user-agent, checked
    Text cookieFile;                // --cookie-file
    bool signIn = false;            // store the login cookie and end
    bool signOut = false;           // remove the stored one and end
    bool verbose = false;
    bool help = false;
    bool version = false;
    std::vector<Text> inputs;  // as typed
};

struct ParsedResolveOptions {
    std::optional<ResolveOptions> options;
    Text error;  // why not, when options is empty
};

// The arguments after the program's name.
ParsedResolveOptions ParseResolveOptions(const std::vector<std::string>& args);

}  // namespace lunvexa
