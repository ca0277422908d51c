// Setting an environment variable of the test's own process the same way on
// both systems.
#pragma once

#include <cstdlib>
#include <string>

namespace lunvexa::testing {

// An empty value removes the variable.
inline void SetVariable(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    if (value.empty())
        unsetenv(name);
    else
        setenv(name, value.c_str(), 1);
#endif
}

}  // namespace lunvexa::testing
