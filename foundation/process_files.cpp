// The file services that are the same on every system, over its adapter.
#include "foundation/process_files.h"

namespace lunvexa {

Text ExecutableName() {
    const Text path = ExecutablePath();
    const std::size_t separator = path.rfind(kPathSeparator);
    return separator == Text::npos ? path : path.substr(separator + 1);
}

Bytes ReadFileStart(const Text& path, std::size_t count) { return ReadFileAt(path, 0, count); }

FileBytesAt FileReader(const Text& path) {
    return
        [path](std::uint64_t offset, std::size_t count) { return ReadFileAt(path, offset, count); };
}

}  // namespace lunvexa
