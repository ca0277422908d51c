/*
 * Splits a command line into arguments and quotes single arguments, both by one rule set. Outside
 * quotes blanks separate arguments, a double quote toggles quoting, and backslashes only matter
 * before a double quote. QuoteArgument's output is what SplitCommandLine reads back as the same
 * argument.
 */
#include "foundation/command_line.h"

namespace lunvexa {
namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

TextArray SplitCommandLine(const Text& commandLine) {
    TextArray arguments;
    std::size_t i = 0;
    const std::size_t n = commandLine.size();
    while (true) {
        while (i < n && IsBlank(commandLine[i])) ++i;
        if (i == n) return arguments;
        Text argument;
        bool quoted = false;
        while (i < n && (quoted || !IsBlank(commandLine[i]))) {
            std::size_t backslashes = 0;
            while (i < n && commandLine[i] == '\\') ++backslashes, ++i;
            if (i < n && commandLine[i] == '"') {
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1)
                    argument += '"';
                else
                    quoted = !quoted;
                ++i;
            } else {
                argument.append(backslashes, '\\');
                // The backslash run may end at a blank outside quotes or at the end, where nothing
                // more belongs to this argument.
                if (i < n && (quoted || !IsBlank(commandLine[i]))) argument += commandLine[i++];
            }
        }
        arguments.push_back(std::move(argument));
    }
}

Text QuoteArgument(const Text& argument) {
    // An empty argument must be quoted, as "", or splitting would drop it.
    if (!argument.empty() && argument.find_first_of(" \t\"") == Text::npos) return argument;
    Text out = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

}  // namespace lunvexa
