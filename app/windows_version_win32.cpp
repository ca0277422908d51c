#include <windows.h>

#include "app/resolve_commands.h"

namespace lunvexa {

int WindowsVersionCode() {
    // The classic query: major version in the low byte, minor in the next.
    // Without a compatibility declaration, later systems report 6.2.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const DWORD version = GetVersion();
#pragma GCC diagnostic pop
    return VersionCodeOf(LOBYTE(LOWORD(version)), HIBYTE(LOWORD(version)));
}

}  // namespace lunvexa
