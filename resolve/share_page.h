// The share page as the service serves it today, beside the old form that
// share_request.h reads by its marks: the data as locals.mset({...}) or as
// <script id="locals-data" type="application/json">...</script>, read with
// the bounded JSON reader. sign and timestamp, which today's pages lack,
// come from /share/tplconfig. All pure: the requests are texts a test pins.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "foundation/text.h"
#include "resolve/share_parts.h"
#include "resolve/share_request.h"

namespace lunvexa {

enum class PageForm {
    LocalsMset,  // locals.mset({...})
    LocalsData,  // <script id="locals-data" type="application/json">{...}</script>
};

struct TodayPage {
    PageForm form = PageForm::LocalsMset;
    // shareid, uk (or share_uk), sign, timestamp and app_id as the data gives
    // them; fs_id the first file's. A value that is neither a string nor a
    // number is given as "{", which no plain-token check passes.
    ShareFields fields;
    // The data's file_list; nothing when it has none or it is malformed.
    std::optional<std::vector<ShareEntry>> entries;
    bool listMalformed = false;  // a file_list was there and could not be read
};

// The page's data in one of today's forms, the first found in the order
// above; nothing when the page holds neither as a JSON object.
std::optional<TodayPage> ReadTodayPage(std::string_view page);

// GET /share/tplconfig for the share's sign and timestamp; nothing when the
// surl is not a plain token.
std::optional<Text> TplconfigAddress(std::string_view webOrigin, std::string_view surl);

struct FreshSign {
    Text sign;       // a plain token
    Text timestamp;  // digits
    Text reason;     // why there is none, when there is none
    std::optional<long long> errnoValue;
    bool Ok() const { return !sign.empty(); }
};
// data.sign and data.timestamp of the reply; none unless both are plain.
FreshSign ReadTplconfigReply(std::string_view reply);

// The page with its secrets masked ("..."): the values of pwd, sign, randsk,
// sekey, bdstoken, BDUSS, STOKEN, BDCLND, PTOKEN, cookies and the like, as
// query or form parameters, JSON or script members, or cookie pairs. At most
// kSavedPageLimit bytes of the page are kept.
inline constexpr std::size_t kSavedPageLimit = 1u << 20;
Text PageWithoutSecrets(std::string_view page);

}  // namespace lunvexa
