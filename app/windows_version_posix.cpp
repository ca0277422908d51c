#include "app/resolve_commands.h"

namespace lunvexa {

// No Windows version to report: every resolution runs on a worker thread.
int WindowsVersionCode() { return -1; }

}  // namespace lunvexa
