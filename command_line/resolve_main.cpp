// lunvexa-resolve: share addresses or messages to the real addresses of
// their files, for a terminal, a script or aria2.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_line/aria2_rpc.h"
#include "command_line/resolve_command.h"
#include "command_line/rpc_secret.h"

int main(int argc, char** argv) {
    using namespace lunvexa;
    auto parsed = ParseResolveOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::fprintf(stderr, "lunvexa-resolve: %s\n%s", parsed.error.c_str(), kResolveUsage);
        return kExitUsage;
    }
    if (parsed.options->help) {
        std::fputs(kResolveUsage, stdout);
        return kExitDone;
    }
    if (const Text refusal = TakeRpcSecret(*parsed.options, std::getenv(kRpcSecretVariable));
        !refusal.empty()) {
        std::fprintf(stderr, "lunvexa-resolve: %s\n", refusal.c_str());
        return kExitUsage;
    }
    const ResolveOptions& options = *parsed.options;
    ResolveCommand command(
        options, [](std::string_view pasted) { return ResolveShare(pasted); },
        [&](const Text& request, int id) { return CallAria2(*options.rpc, request, id); }, stdout,
        stderr);
    if (!options.inputs.empty()) {
        for (const Text& input : options.inputs)
            if (!command.Resolve(input)) break;
        return command.ExitStatus();
    }
    Text line;
    bool tooLong = false;
    while (ReadBoundedLine(stdin, line, tooLong)) {
        if (tooLong) {
            command.RefuseLongLine();
            continue;
        }
        if (line.find_first_not_of(" \t") == Text::npos) continue;
        if (!command.Resolve(line)) break;
    }
    return command.ExitStatus();
}
