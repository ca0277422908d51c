// Files of the build and scratch folders for the update tests.
#pragma once

#include <cstdlib>

#include "foundation/text.h"

namespace lunvexa {

// A file of the build folder, by the path this platform uses.
inline Text BuildFile(const char* name) {
    const char* dir = std::getenv("LUNVEXA_BINARY_DIR");
    Text path = ConcatText(dir == nullptr ? "." : dir, "/", name);
#ifdef _WIN32
    // The test runs under Wine, whose drive Z: is the host's root.
    for (char& c : path)
        if (c == '/') c = '\\';
    if (path.rfind("\\", 0) == 0) path = ConcatText("Z:", path);
#endif
    return path;
}

inline Text MarkerProgram() {
#ifdef _WIN32
    return BuildFile("update_marker.exe");
#else
    return BuildFile("update_marker");
#endif
}

}  // namespace lunvexa
