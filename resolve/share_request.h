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

// The page comes from whatever host the user pasted, so a value goes into the
// share-download query or form only as the plain token the service sends.
// Digits only.
bool IsPlainNumber(std::string_view value);
// Printable ASCII without blank, '&', '#', '%', '"' or '\'.
bool IsPlainToken(std::string_view value);
// sign and app_id plain tokens, the other four plain numbers; a missing
// (empty) value passes and its key goes out empty: an absent value cannot
// change what the request means.
bool ShareFieldsArePlain(const ShareFields& fields);
// An address from a reply that may be requested or handed on: printable
// ASCII without blank, '"' or '\'.
bool IsPlainAddress(std::string_view address);

// The origins are scheme://host[:port], as service_hosts.h gives them.
Text ShareDownloadAddress(std::string_view webOrigin, const ShareFields& fields);
Bytes ShareDownloadForm(const ShareFields& fields);

// The link with every backslash removed; the empty text when there is none.
Text DlinkFromReply(std::string_view reply);

Text PlantCookieAddress(std::string_view storageOrigin);

}  // namespace lunvexa
