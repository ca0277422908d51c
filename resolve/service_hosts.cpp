#include "resolve/service_hosts.h"

#include <cstdlib>

namespace lunvexa {
namespace {

Text HostSetting(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    return value && *value ? Text(value) : Text(fallback);
}

}  // namespace

Text WebHost() { return HostSetting("LUNVEXA_WEB_HOST", "pan.baidu.com"); }
Text StorageHost() { return HostSetting("LUNVEXA_STORAGE_HOST", "pcs.baidu.com"); }
// No server of the maker's exists yet; a reserved name fails at once.
Text HomeHost() { return HostSetting("LUNVEXA_HOME_HOST", "lunvexa-home.invalid"); }

}  // namespace lunvexa
