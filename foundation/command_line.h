// A program's command line as one text: blanks separate the arguments,
// double quotes group them, and backslashes escape a double quote, the way
// the Windows command line reads. Used where a command line must become an
// argument list without a shell.
#pragma once

#include "foundation/text.h"

namespace lunvexa {

TextArray SplitCommandLine(const Text& commandLine);

// The argument as it must stand in a command line to come back unchanged.
Text QuoteArgument(const Text& argument);

}  // namespace lunvexa
