// lunvexa-resolve: share addresses or messages to the real addresses of
// their files, for a terminal, a script or aria2.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_line/aria2_rpc.h"
#include "command_line/help_texts.h"
#include "command_line/login_choice.h"
#include "command_line/login_store.h"
#include "command_line/resolve_command.h"
#include "command_line/rpc_secret.h"
#include "command_line/share_messages.h"
#include "command_line/unechoed_input.h"
#include "resolve/download_agent.h"
#include "resolve/login_cookie.h"
#include "resolve/service_hosts.h"

int main(int argc, char** argv) {
    using namespace lunvexa;
    // argv[0] is left out; the parser sees only the arguments.
    auto parsed = ParseResolveOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::fprintf(stderr, "lunvexa-resolve: %s\n%s", parsed.error.c_str(), kResolveUsage);
        return kExitUsage;
    }
    // Help, then version, end the run before any secret, login or network step.
    if (parsed.options->help) {
        std::fputs(kResolveHelp, stdout);
        return kExitDone;
    }
    if (parsed.options->version) {
        std::fputs(VersionText("lunvexa-resolve").c_str(), stdout);
        return kExitDone;
    }
    // Runs before every other action, so a refusal here ends the run with the usage status,
    // whatever was asked.
    if (const Text refusal = TakeRpcSecret(*parsed.options, std::getenv(kRpcSecretVariable));
        !refusal.empty()) {
        std::fprintf(stderr, "lunvexa-resolve: %s\n", refusal.c_str());
        return kExitUsage;
    }
    const ResolveOptions& options = *parsed.options;
    // Sign-out and sign-in each end the run here; the parser has already refused them together or
    // alongside inputs and output options.
    if (options.signOut) {
        bool removed = false;
        if (const Text refusal = ForgetLogin(removed); !refusal.empty()) {
            std::fprintf(stderr, "lunvexa-resolve: --sign-out: %s\n", refusal.c_str());
            return kExitSomeFailed;
        }
        std::fprintf(stderr, "lunvexa-resolve: %s\n",
                     removed ? "signed out: the stored login is removed" : "no login was stored");
        return kExitDone;
    }
    if (options.signIn) {
        if (const Text refusal = SignIn(options.cookieFile, stdin, InputIsTerminal());
            !refusal.empty()) {
            std::fprintf(stderr, "lunvexa-resolve: --sign-in: %s\n", refusal.c_str());
            return kExitSomeFailed;
        }
        std::fprintf(stderr, "lunvexa-resolve: signed in: the login is stored in %s\n",
                     LoginStorePlace().c_str());
        return kExitDone;
    }
    // The agent and host settings are checked only for resolving, after the login commands have
    // returned.
    const AgentChoice agent = ChooseDownloadAgent(options.userAgent);
    const Text hostFault = HostSettingFault();
    if (!agent.agent || !hostFault.empty()) {
        std::fprintf(stderr, "lunvexa-resolve: %s\n",
                     agent.agent ? hostFault.c_str() : agent.why.c_str());
        return kExitUsage;
    }
    UseDownloadAgent(*agent.agent);
    // Chosen once, before the first resolution, and installed through UseLoginCookie; a refusal
    // stops with the usage status.
    const LoginChoice login =
        ChooseLoginCookie(options.cookieFile, std::getenv(kCookieFileVariable));
    if (!login.refusal.empty()) {
        std::fprintf(stderr, "lunvexa-resolve: %s\n", login.refusal.c_str());
        return kExitUsage;
    }
    if (options.verbose && !login.note.empty())
        std::fprintf(stderr, "lunvexa-resolve: %s\n", login.note.c_str());
    UseLoginCookie(login.cookie);
    // The RPC lambda captures options by reference; options refers into parsed, which outlives
    // command in main.
    ResolveCommand command(
        options, [](std::string_view pasted) { return ResolveShare(pasted); },
        [&](const Text& request, int id) { return CallAria2(*options.rpc, request, id); }, stdout,
        stderr);
    // Inputs on the command line replace standard input; the loop stops at the first input after
    // which aria2 has failed.
    if (!options.inputs.empty()) {
        for (const Text& input : options.inputs)
            if (!command.Resolve(input)) break;
        return command.ExitStatus();
    }
    Text line;
    bool tooLong = false;
    ShareMessages messages;
    // Add may return a message after any line; Finish gives what remains once the input ends.
    while (ReadBoundedLine(stdin, line, tooLong)) {
        if (tooLong) {
            // An over-long line is reported and skipped without reaching messages.
            command.RefuseLongLine();
            continue;
        }
        if (const auto message = messages.Add(line); message && !command.Resolve(*message))
            return command.ExitStatus();
    }
    // The result is not needed: the run ends either way.
    if (const auto message = messages.Finish()) command.Resolve(*message);
    return command.ExitStatus();
}
