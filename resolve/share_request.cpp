/*
 * Pulls six share values out of a page by cutting the text between fixed marks, checks that those
 * values and reply addresses hold only allowed characters, and builds the share-download query,
 * its form body and the plant-cookie address by plain concatenation. The builders escape nothing,
 * so the share resolution checks values with ShareFieldsArePlain and links with IsPlainAddress
 * before sending what is built.
 */
#include "resolve/share_request.h"

#include <algorithm>

#include "extract/between_marks.h"

namespace lunvexa {

ShareFields ExtractShareFields(std::string_view page) {
    ShareFields f;
    f.app_id = ExtractBetween(page, "app_id\":\"", "\"");
    // Numeric values end at the next comma, not at a brace: in "fs_id":7855}], the fs_id mark
    // yields "7855}]".
    f.timestamp = ExtractBetween(page, "timestamp\":", ",");
    f.sign = ExtractBetween(page, "sign\":\"", "\"");
    f.shareid = ExtractBetween(page, "shareid\":", ",");
    f.fs_id = ExtractBetween(page, "\"fs_id\":", ",");
    // Unlike the fs_id mark, this one has no leading quote, so an earlier "share_uk":"1099"
    // matches first and yields "\"1099\"" with its quotes.
    f.uk = ExtractBetween(page, "uk\":", ",");
    return f;
}

namespace {

// Rejects the blank, every control character and DEL. Bytes of 0x80 and above fail whether char is
// signed (below ' ') or unsigned (not below 0x7F).
bool IsPrintableAscii(char c) { return c > ' ' && c < 0x7F; }

template <typename Allowed>
bool NonEmptyAndAll(std::string_view value, Allowed allowed) {
    // The empty value fails every predicate built on this.
    return !value.empty() && std::all_of(value.begin(), value.end(), allowed);
}

}  // namespace

bool IsPlainNumber(std::string_view value) {
    return NonEmptyAndAll(value, [](char c) { return c >= '0' && c <= '9'; });
}

bool IsPlainToken(std::string_view value) {
    return NonEmptyAndAll(value, [](char c) {
        return IsPrintableAscii(c) && std::string_view("&#%\"\\").find(c) == std::string_view::npos;
    });
}

bool ShareFieldsArePlain(const ShareFields& f) {
    // An empty value passes, so a missing field goes out as an empty key.
    const auto number = [](const Text& v) { return v.empty() || IsPlainNumber(v); };
    const auto token = [](const Text& v) { return v.empty() || IsPlainToken(v); };
    return token(f.sign) && token(f.app_id) && number(f.timestamp) && number(f.shareid) &&
           number(f.fs_id) && number(f.uk);
}

bool IsPlainAddress(std::string_view address) {
    return NonEmptyAndAll(address,
                          [](char c) { return IsPrintableAscii(c) && c != '"' && c != '\\'; });
}

Text ShareDownloadAddress(std::string_view webOrigin, const ShareFields& f) {
    // A sign of "x&y=z" would add query keys as it stands, which is why tokens may not hold '&'.
    return ConcatText(webOrigin, "/api/sharedownload?sign=", f.sign, "&timestamp=", f.timestamp,
                      "&bdstoken=&channel=chunlei&clienttype=0&web=1&app_id=", f.app_id);
}

Bytes ShareDownloadForm(const ShareFields& f) {
    // %5B and %5D wrap fs_id in square brackets, giving fid_list=[7855].
    return ToBytes(ConcatText("encrypt=0&product=share&uk=", f.uk, "&primaryid=", f.shareid,
                              "&fid_list=%5B", f.fs_id, "%5D"));
}

Text DlinkFromReply(std::string_view reply) {
    return ReplaceSubtext(ExtractBetween(reply, "dlink\":\"", "\""), "\\", "");
}

Text PlantCookieAddress(std::string_view storageOrigin) {
    return ConcatText(storageOrigin, "/rest/2.0/pcs/file?method=plantcookie&type=ett");
}

}  // namespace lunvexa
