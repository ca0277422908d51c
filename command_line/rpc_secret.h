// Where lunvexa-resolve finds aria2's RPC secret. A command line is visible
// to every local user, so the environment (LUNVEXA_RPC_SECRET) and a file of
// the user's own (--rpc-secret-file) are the safe ways; --rpc-secret still
// works and, like --rpc-secret-file, wins over the environment.
#pragma once

#include "command_line/resolve_options.h"
#include "foundation/text.h"

namespace lunvexa {

inline constexpr char kRpcSecretVariable[] = "LUNVEXA_RPC_SECRET";

// Sets options.rpcSecret when --rpc is given; fromEnvironment is the
// variable's value, null when unset. Returns why not, empty when done.
Text TakeRpcSecret(ResolveOptions& options, const char* fromEnvironment);

// The text before the first line end (LF or CR LF).
Text FirstLine(std::string_view text);

}  // namespace lunvexa
