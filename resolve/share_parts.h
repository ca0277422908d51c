// The pure pieces of a share's resolution beyond the single public file:
// the code check, the folder listing and the share-download form for several
// files, and the readers of the service's JSON replies. Every value that goes
// into a request is checked or encoded here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.h"
#include "resolve/json_reader.h"
#include "resolve/share_resolution.h"


namespace lunvexa {

// Percent-encoding of every byte but A-Z a-z 0-9 - _ . ~, in capitals or,
// where the Linux client would lower them in a query, in small letters.
Text UrlEncode(std::string_view bytes, bool smallHex = false);
// Nothing when a '%' is not followed by two hex digits.
std::optional<Text> UrlDecode(std::string_view text);

// Printable ASCII without blank, '"', ',', ';' or '\': a value a Cookie line
// carries as it stands.
bool IsPlainCookieValue(std::string_view value);

// webOrigin: scheme://host[:port], as service_hosts.h gives it.
Text ShareVerifyAddress(std::string_view webOrigin, std::string_view surl,
                        long long millisecondsSince1970);
Text ShareVerifyHeaders(std::string_view webOrigin, std::string_view surl);
Bytes ShareVerifyForm(std::string_view code);

struct VerifyOutcome {
    ResolveStep step = ResolveStep::Verify;  // Done when the code was taken
    Text randsk;
    Text reason;
    std::optional<long long> errnoValue;  // the service's errno when it was not 0
};
VerifyOutcome ReadVerifyReply(std::string_view reply);

// The share-download form's extra value for a protected share: the
// URL-encoding of {"sekey":"<randsk decoded>"}; nothing when the decoded
// randsk is not plain printable ASCII.
std::optional<Text> SekeyExtra(std::string_view randsk);

// fid_list names every file; extra (already encoded) goes last when given.
Bytes ShareDownloadFormFor(std::string_view uk, std::string_view shareid,
                           const std::vector<Text>& fsIds, std::string_view extra = {});

// One entry of a share page's file_list or of a folder listing.
struct ShareEntry {
    Text fsId{};  // digits
    bool isDir = false;
    std::string nameUtf8{};  // as the service sent it, escapes decoded
    std::uint64_t size = 0;
    std::string pathUtf8{};  // begins with '/'; empty for a file entry that gave none
    Text md5{};              // plain lowercase hex, empty when the entry gives none
};

inline constexpr std::size_t kPathLimit = 1024;
// The longest server_filename taken, far above any real one: a longer name
// makes its entry, and so its page or listing, malformed.
inline constexpr std::size_t kNameLimit = 1024;

// The entries of the page's file_list; nothing when the page has none or
// one of its entries is malformed.
std::optional<std::vector<ShareEntry>> ShareEntriesFromPage(std::string_view page);
// The entries of a file_list value: an array of entries or an object whose
// "list" is one; nothing when one of them is malformed.
std::optional<std::vector<ShareEntry>> ShareEntriesOf(const JsonValue& fileList);

struct ListPage {
    ResolveStep step = ResolveStep::FolderList;  // Done when the entries are good
    std::vector<ShareEntry> entries;
    Text reason;
    std::optional<long long> errnoValue;  // the service's errno when it was not 0
};
ListPage ReadListReply(std::string_view reply);

inline constexpr int kListPageSize = 100;
// Nothing when a value could change the request's meaning.
std::optional<Text> ShareListAddress(std::string_view webOrigin, std::string_view uk,
                                     std::string_view shareid, std::string_view pathUtf8, int page);

struct DownloadLinks {
    ResolveStep step = ResolveStep::ShareDownload;  // Done when the reply had a list
    std::vector<std::pair<Text, Text>> links;       // fs_id (may be empty) and dlink
    Text reason;
    std::optional<long long> errnoValue;  // the service's errno when it was not 0
};
DownloadLinks ReadShareDownloadReply(std::string_view reply);

// The page the service shows for a share that was deleted or ran out.
bool PageSaysShareGone(std::string_view page);

// The service's name as GBK: what cannot be converted becomes '?', a control
// byte '_'.
Text NameToGbk(std::string_view utf8);

// The lines of the result box: one address per line.
Text ResultLines(const ShareResolution& resolution, std::string_view lineBreak = "\r\n");

}  // namespace lunvexa
