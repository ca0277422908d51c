#include <unistd.h>

#include <climits>
#include <string>

#include "app/program_setup.h"

namespace lunvexa {

UiThreadComponents::UiThreadComponents() = default;
UiThreadComponents::~UiThreadComponents() = default;

bool EnterProgramFolder() {
    std::string path(PATH_MAX, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return false;
    path.resize(static_cast<std::size_t>(n));
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return false;
    path.resize(slash == 0 ? 1 : slash);
    return chdir(path.c_str()) == 0;
}

}  // namespace lunvexa
