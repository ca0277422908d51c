// The Resolve command and the Copy command.
#pragma once

#include "foundation/text.h"

namespace lunvexa {

void ResolveCommand();
void ResolveRun(const Text& shareAddress);
void ResolveDoneFlash();

// 1 to 6 for Windows 5.0, 5.1, 5.2, 6.0, 6.1 and 6.2; -1 for any other
// version and where there is no Windows version to report.
int WindowsVersionCode();
int VersionCodeOf(int major, int minor);

void CopyCommand();

}  // namespace lunvexa
