// The end of the program as the UI thread performs it.
#pragma once

namespace lunvexa {

// Marks the program as ending, runs every routine registered with
// AtProgramEnd once, in order, and ends the process. A call made while the
// routines run (from one of them) finishes the remaining ones and keeps the
// first exit code.
[[noreturn]] void FinishProgram(int code);

}  // namespace lunvexa
