// The command line of lunvexa-resolve.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/text.h"
#include "update/download/address.h"

namespace lunvexa {

inline constexpr char kResolveUsage[] =
    "usage: lunvexa-resolve [-v] [--long | --aria2 | --rpc URL [--rpc-secret TOKEN]]\n"
    "                       [ADDRESS-OR-MESSAGE ...]\n"
    "Without an argument, each line of standard input is resolved.\n";

enum class ResolveOutput { Addresses, Long, Aria2Input, Rpc };

struct ResolveOptions {
    ResolveOutput output = ResolveOutput::Addresses;
    std::optional<Address> rpc;
    Text rpcAddress;  // as given, for messages
    Text rpcSecret;
    bool verbose = false;
    bool help = false;
    std::vector<Text> inputs;  // as typed
};

struct ParsedResolveOptions {
    std::optional<ResolveOptions> options;
    Text error;  // why not, when options is empty
};

// The arguments after the program's name.
ParsedResolveOptions ParseResolveOptions(const std::vector<std::string>& args);

}  // namespace lunvexa
