/*
 * Parses lunvexa-resolve's arguments in one pass into ResolveOptions, then checks the options
 * against each other. An argument not starting with a dash, an empty one, and everything after --
 * become inputs. Each option that carries a value may be given only once. The first problem ends
 * parsing with its message and no options.
 */
#include "command_line/resolve_options.h"

#include "resolve/download_agent.h"

namespace lunvexa {

ParsedResolveOptions ParseResolveOptions(const std::vector<std::string>& args) {
    ResolveOptions o;
    bool secretGiven = false, secretFileGiven = false;
    auto fail = [](Text why) { return ParsedResolveOptions{std::nullopt, std::move(why)}; };
    // Addresses is the default and means no output option yet. The same choice may repeat, but a
    // different one is refused: --long --long passes and --long --aria2 fails.
    auto setOutput = [&](ResolveOutput wanted) {
        if (o.output != ResolveOutput::Addresses && o.output != wanted) return false;
        o.output = wanted;
        return true;
    };
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone - is not an input; it falls through to the unknown-option refusal.
        if (optionsEnded || a.empty() || a[0] != '-') {
            o.inputs.push_back(a);
            continue;
        }
        // --name=value and --name value both give a value.
        std::string name = a, value;
        bool inlineValue = false;
        if (const auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            inlineValue = true;
        }
        const bool takesValue = name == "--rpc" || name == "--rpc-secret" ||
                                name == "--rpc-secret-file" || name == "--user-agent" ||
                                name == "--cookie-file";
        if (inlineValue && !takesValue) return fail(name + " takes no value");
        // With a separate value, the next argument is taken whatever it is, so --cookie-file
        // --verbose names a file called --verbose.
        if (takesValue && !inlineValue) {
            if (i + 1 >= args.size()) return fail(name + " needs a value");
            value = args[++i];
        }
        // -- takes no value, so --=x is refused before reaching here.
        if (name == "--") {
            optionsEnded = true;
        } else if (name == "-v" || name == "--verbose") {
            o.verbose = true;
        } else if (name == "-h" || name == "--help") {
            o.help = true;
        } else if (name == "--version") {
            o.version = true;
        } else if (name == "--long") {
            if (!setOutput(ResolveOutput::Long))
                return fail("choose one of --long, --aria2 and --rpc");
        } else if (name == "--aria2") {
            if (!setOutput(ResolveOutput::Aria2Input))
                return fail("choose one of --long, --aria2 and --rpc");
        } else if (name == "--rpc") {
            if (o.rpc) return fail("--rpc is given twice");
            if (!setOutput(ResolveOutput::Rpc))
                return fail("choose one of --long, --aria2 and --rpc");
            o.rpc = ParseAddress(value);
            // The call goes over a plain socket; an https daemon would get clear text.
            if (!o.rpc || o.rpc->secure)
                return fail(
                    "--rpc takes an http://host:port/path address, such as "
                    "http://127.0.0.1:6800/jsonrpc");
            // The text as typed is kept for messages, next to the parsed address.
            o.rpcAddress = value;
        } else if (name == "--rpc-secret") {
            if (secretGiven) return fail("--rpc-secret is given twice");
            secretGiven = true;
            if (value.empty()) return fail("--rpc-secret is empty");
            o.rpcSecret = value;
        } else if (name == "--user-agent") {
            if (o.userAgent) return fail("--user-agent is given twice");
            if (!IsUsableUserAgent(value)) return fail(kUserAgentRule);
            o.userAgent = value;
        } else if (name == "--rpc-secret-file") {
            if (secretFileGiven) return fail("--rpc-secret-file is given twice");
            secretFileGiven = true;
            if (value.empty()) return fail("--rpc-secret-file needs a file name");
            o.rpcSecretFile = value;
        } else if (name == "--cookie-file") {
            // An empty cookieFile means it was not given, which is why an empty value is refused
            // instead of stored.
            if (!o.cookieFile.empty()) return fail("--cookie-file is given twice");
            if (value.empty()) return fail("--cookie-file needs a file name");
            o.cookieFile = value;
        } else if (name == "--sign-in") {
            o.signIn = true;
        } else if (name == "--sign-out") {
            o.signOut = true;
        } else {
            return fail("unknown option " + name);
        }
    }
    // These checks need the whole argument list, so they come after the loop.
    if (secretGiven && secretFileGiven)
        return fail("give --rpc-secret or --rpc-secret-file, not both");
    if (secretGiven && !o.rpc) return fail("--rpc-secret goes with --rpc");
    if (secretFileGiven && !o.rpc) return fail("--rpc-secret-file goes with --rpc");
    if (o.signIn || o.signOut) {
        if (o.signIn && o.signOut) return fail("give --sign-in or --sign-out, not both");
        // Sign-in and sign-out allow only -v, -h, --version and --cookie-file; an RPC secret
        // cannot reach here, since it already needs --rpc.
        if (!o.inputs.empty() || o.rpc || o.output != ResolveOutput::Addresses || o.userAgent)
            return fail("--sign-in and --sign-out go alone (--sign-in with --cookie-file)");
        if (o.signOut && !o.cookieFile.empty()) return fail("--sign-out takes no --cookie-file");
    }
    return {std::move(o), {}};
}

}  // namespace lunvexa
