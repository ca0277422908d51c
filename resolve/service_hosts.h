// Host names of the netdisk service and of the maker's server: build-time
// defaults, each overridable by an environment variable holding host or
// host:port.
#pragma once

#include "foundation/text.h"

namespace lunvexa {

Text WebHost();      // LUNVEXA_WEB_HOST: the share-download interface
Text StorageHost();  // LUNVEXA_STORAGE_HOST: the plant-cookie address
Text HomeHost();     // LUNVEXA_HOME_HOST: the maker's status and message pages

}  // namespace lunvexa
