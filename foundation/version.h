// The version every program reports, from the build's project version.
#pragma once

namespace lunvexa {

const char* ProgramVersion();

}  // namespace lunvexa
