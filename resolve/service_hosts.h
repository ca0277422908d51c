// Where the netdisk service and the maker's server are reached: build-time
// host names, each overridable by an environment variable. Codes, cookies
// and login tokens go to these hosts, so they are reached over https; a
// setting names http only on purpose ("http://127.0.0.1:8080", a local
// stand-in).
#pragma once

#include <optional>
#include <string_view>

#include "foundation/text.h"

namespace lunvexa {

// scheme://host[:port] without a final '/': a setting that begins with
// "http://" or "https://" keeps its scheme, a bare host[:port] means https.
// Nothing for any other setting (a path, a blank, another scheme, a byte
// that is no part of a host name).
std::optional<Text> OriginFromSetting(std::string_view setting);

// The origin of each setting, or of its default when the variable is unset
// or empty. A setting that is no origin gives the empty text, which no
// request goes to.
Text WebOrigin();      // LUNVEXA_WEB_HOST: share pages, the code check, listings, share-download
Text StorageOrigin();  // LUNVEXA_STORAGE_HOST: the plant-cookie address
Text HomeOrigin();     // LUNVEXA_HOME_HOST: the maker's status and message pages

// What the first host variable set to no origin takes; empty when each is
// unset, empty or an origin.
Text HostSettingFault();

// A pasted share page address as it is asked for. An http:// address of
// the service's own hosts (the web origin's host, or a host under the
// service's domain) would carry its cookies in clear: it is asked for with
// the web origin's scheme for the web origin's host, with https for the
// others. Any other address stays exactly as pasted.
Text ServicePageAddress(std::string_view address, std::string_view webOrigin);

}  // namespace lunvexa
