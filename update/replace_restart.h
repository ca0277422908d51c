// Replacing the running program by the downloaded UP.tmp.
#pragma once

#include "foundation/process_files.h"
#include "foundation/text.h"

namespace lunvexa {

// Writes the replace script, starts it hidden and detached, and ends the
// program with exit code 0.
[[noreturn]] void ReplaceAndRestart();

// The name under which the replace script is to find the download in folder,
// called while this program still holds UP.tmp. On Linux the download is
// renamed out of other copies' way first: once the program has ended its lock
// is gone, and a copy taking UP.tmp before the script has moved it would
// empty it. On Windows another copy can only remove it, which leaves the old
// program in place; the name stays.
Text SetDownloadAside(const Text& folder);

}  // namespace lunvexa
