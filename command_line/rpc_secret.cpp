/*
 * Fills in the RPC secret once the options are parsed: from the first line of --rpc-secret-file,
 * else from the environment value passed in. Any refusal comes back as text, and an empty result
 * means done.
 */
#include "command_line/rpc_secret.h"

#include "command_line/secret_file.h"

namespace lunvexa {

Text FirstLine(std::string_view text) {
    std::string_view line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return Text(line);
}

Text TakeRpcSecret(ResolveOptions& options, const char* fromEnvironment) {
    // Without --rpc, or with --rpc-secret already set, nothing is read and nothing fails.
    if (!options.rpc || !options.rpcSecret.empty()) return {};
    if (!options.rpcSecretFile.empty()) {
        const SecretFileRead read = ReadSecretFile(options.rpcSecretFile);
        if (!read.refusal.empty()) return "--rpc-secret-file: " + read.refusal;
        options.rpcSecret = FirstLine(read.contents.get());
        if (options.rpcSecret.empty())
            return "--rpc-secret-file: the first line of " + options.rpcSecretFile + " is empty";
        return {};
    }
    if (fromEnvironment == nullptr) return {};
    options.rpcSecret = fromEnvironment;
    if (options.rpcSecret.empty()) return Text(kRpcSecretVariable) + " is set but empty";
    return {};
}

}  // namespace lunvexa
