#include "foundation/version.h"

namespace lunvexa {

// Compiled in one object, so a new version rebuilds only this file.
const char* ProgramVersion() { return LUNVEXA_VERSION; }

}  // namespace lunvexa
