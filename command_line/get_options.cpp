/*
 * Turns the argument list of the download command into a GetOptions record, or into the reason it
 * cannot, stopping at the first problem. Arguments are read from left to right. A word that does
 * not start with '-', or any word after "--", is the one target. Each option that takes a value
 * uses up the argument after it. On success the error is empty; on failure there are no options.
 */
#include "command_line/get_options.h"

#include <cstdlib>

#include "resolve/download_agent.h"

namespace lunvexa {

ParsedGetOptions ParseGetOptions(const std::vector<std::string>& args) {
    GetOptions o;
    // targetGiven refuses a second target; optionsEnded lets a target that starts with '-' follow
    // "--".
    bool targetGiven = false, optionsEnded = false;
    auto fail = [](Text why) { return ParsedGetOptions{std::nullopt, std::move(why)}; };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An empty argument counts as the target. After "--", "-x" is taken as the target rather
        // than refused as an unknown option.
        if (optionsEnded || a.empty() || a[0] != '-') {
            if (targetGiven) return fail("give one address or share");
            targetGiven = true;
            o.target = a;
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "-c" || a == "-o" || a == "--ca-file" || a == "--tries" ||
                   a == "--user-agent" || a == "--cookie-file") {
            // Checked before args[++i], so "-c" given last fails here instead of reading past the
            // end.
            if (i + 1 >= args.size()) return fail(a + " needs a value");
            const std::string& v = args[++i];
            if (a == "--user-agent") {
                // Only --user-agent and --cookie-file refuse a repeat; a repeated -o, --ca-file,
                // -c or --tries keeps its last value.
                if (o.userAgent) return fail("--user-agent is given twice");
                if (!IsUsableUserAgent(v)) return fail(kUserAgentRule);
                o.userAgent = v;
                continue;
            }
            if (a == "--cookie-file") {
                if (!o.cookieFile.empty()) return fail("--cookie-file is given twice");
                if (v.empty()) return fail("--cookie-file needs a file name");
                o.cookieFile = v;
                continue;
            }
            if (a == "-o" || a == "--ca-file") {
                if (v.empty()) return fail(a + " needs a name");
                (a == "-o" ? o.output : o.caFile) = v;
                continue;
            }
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            // A number only when strtol used every character: "5x" leaves end at 'x' and "" is
            // refused. An out-of-range value such as "99999999999999999999" is clamped by strtol
            // to LONG_MAX, which the range checks below reject.
            const bool number = !v.empty() && !*end;
            if (a == "--tries") {
                if (!number || n < 1 || n > 1000)
                    return fail("--tries takes a number from 1 to 1000");
                o.tries = static_cast<int>(n);
                continue;
            }
            // Reached only for -c, because every other option that takes a value ends in continue.
            if (!number || n < 1 || n > 64) return fail("-c takes a number from 1 to 64");
            o.connections = static_cast<int>(n);
        } else if (a == "-q" || a == "--quiet") {
            o.quiet = true;
        } else if (a == "--force") {
            o.force = true;
        } else if (a == "-h" || a == "--help") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else {
            return fail("unknown option " + a);
        }
    }
    // --help or --version lets the target be left out.
    if (!targetGiven && !o.help && !o.version) return fail("give an address or a share");
    return {std::move(o), {}};
}

}  // namespace lunvexa
