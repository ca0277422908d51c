// The pieces of a resolution that are pure text: the values read from the
// share page, the share-download request built from them, the download link
// read from its reply, and the plant-cookie address.
#pragma once

#include "foundation/text.h"

namespace lunvexa {

struct ShareFields {
    Text app_id;
    Text timestamp;
    Text sign;
    Text shareid;
    Text fs_id;
    Text uk;
};

// Each value as it stands in the page; a missing one is the empty text.
ShareFields ExtractShareFields(std::string_view page);

Text ShareDownloadAddress(std::string_view webHost, const ShareFields& fields);
Bytes ShareDownloadForm(const ShareFields& fields);

// The link with every backslash removed; the empty text when there is none.
Text DlinkFromReply(std::string_view reply);

Text PlantCookieAddress(std::string_view storageHost);

}  // namespace lunvexa
