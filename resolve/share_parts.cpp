/*
 * Builds the requests for a protected share's code check, a folder's listing and the
 * share-download form, and reads the service's JSON replies to them. The three reply readers go
 * through ReadErrnoReply, which hands on the parsed JSON only when errno is the integer 0;
 * otherwise KeepFailure copies its reason and errno into the outcome. Entries from a page's
 * file_list and from a listing reply pass the same EntriesOf and EntryOf checks, so one malformed
 * entry refuses the whole list. A randsk that ReadVerifyReply accepts has already passed
 * SekeyExtra, whose result ShareDownloadFormFor appends as extra. Each outcome's step becomes Done
 * only when its reply is good.
 */
#include "resolve/share_parts.h"

#include <algorithm>

#include "foundation/encoding.h"
#include "foundation/text.h"
#include "resolve/json_reader.h"
#include "resolve/listed_md5.h"
#include "resolve/share_request.h"

namespace lunvexa {
namespace {

// A reply of the service's interface, which says with errno whether it
// went well.
struct ErrnoReply {
    std::optional<JsonValue> json;        // only when errno is 0
    std::optional<long long> errnoValue;  // none when the reply is not JSON or lacks it
    Text reason;                          // why there is no json
};

// what names the reply in the reason when it has no errno.
ErrnoReply ReadErrnoReply(std::string_view reply, std::string_view what) {
    ErrnoReply out;
    std::optional<JsonValue> json = ReadJson(reply);
    // A reply that does not parse, lacks errno, or has an errno that Integer refuses, such as the
    // string "0" or 1e3, leaves errnoValue empty.
    const JsonValue* value = json ? json->Member("errno") : nullptr;
    out.errnoValue = value ? value->Integer() : std::nullopt;
    // Only an errno of exactly 0 hands the JSON on; a nonzero errno keeps its number for the
    // caller to sort into a step, and -9 gives the reason "errno -9".
    if (!out.errnoValue)
        out.reason = ConcatText("no errno in ", what);
    else if (*out.errnoValue != 0)
        out.reason = ConcatText("errno ", NumberToText(*out.errnoValue));
    else
        out.json = std::move(json);
    return out;
}

// A reader's outcome keeps why a reply was no success, and its errno.
template <typename Outcome>
void KeepFailure(const ErrnoReply& read, Outcome& outcome) {
    outcome.reason = read.reason;
    outcome.errnoValue = read.errnoValue;
}

// Fields an item leaves out keep the ShareEntry defaults, but fs_id is required, and any field of
// the wrong shape drops the entry.
std::optional<ShareEntry> EntryOf(const JsonValue& item) {
    if (item.kind != JsonValue::Kind::Object) return std::nullopt;
    const JsonValue* fsId = item.Member("fs_id");
    const JsonValue* path = item.Member("path");
    // A file may come without a path and be named only by server_filename, but a path that is
    // given must be a string.
    if (!fsId || (path && path->kind != JsonValue::Kind::String)) return std::nullopt;
    ShareEntry entry;
    // The tests show Digits taking a number or a digit string of at most 20 digits; a fraction, a
    // sign or a 21st digit drops the entry.
    const std::optional<std::string> digits = fsId->Digits();
    if (!digits) return std::nullopt;
    entry.fsId = *digits;
    // A control byte in a name does not drop the file: NameToGbk replaces it
    // for the box, and a folder's path is percent-encoded when listed. A NUL
    // (\u0000 in the reply) cannot be listed, so such an entry is malformed.
    if (path) {
        entry.pathUtf8 = path->text;
        // These are the same path rules ShareListAddress applies, so every folder kept here can be
        // listed by its path.
        if (entry.pathUtf8.empty() || entry.pathUtf8[0] != '/' ||
            entry.pathUtf8.size() > kPathLimit || entry.pathUtf8.find('\0') != std::string::npos)
            return std::nullopt;
    }
    // An absent isdir leaves a file; a bool or the integer 0 or 1 is taken, and anything else,
    // such as 2, drops the entry.
    if (const JsonValue* isDir = item.Member("isdir")) {
        if (isDir->kind == JsonValue::Kind::Bool)
            entry.isDir = isDir->text == "true";
        else if (const std::optional<long long> v = isDir->Integer(); v && (*v == 0 || *v == 1))
            entry.isDir = *v == 1;
        else
            return std::nullopt;
    }
    // Only a folder needs its path: it is listed by it.
    if (!path && entry.isDir) return std::nullopt;
    // A file is saved and shown by its name: without one, and without a path
    // to take it from, the entry names nothing.
    if (const JsonValue* name = item.Member("server_filename");
        name && name->kind == JsonValue::Kind::String && !name->text.empty())
        entry.nameUtf8 = name->text;
    else if (path)
        entry.nameUtf8 = entry.pathUtf8.substr(entry.pathUtf8.rfind('/') + 1);
    else
        return std::nullopt;
    // A name cut from the path is what follows its last '/', so "/d/a.txt" gives "a.txt". The
    // limit counts bytes, and a name of exactly kNameLimit bytes is kept.
    if (entry.nameUtf8.size() > kNameLimit) return std::nullopt;
    // An md5 that PlainListedMd5 cannot read leaves md5 empty rather than dropping the entry.
    if (const JsonValue* md5 = item.Member("md5"); md5 && md5->kind == JsonValue::Kind::String)
        entry.md5 = PlainListedMd5(md5->text).value_or(Text{});
    if (const JsonValue* size = item.Member("size")) {
        const std::optional<std::string> digits = size->Digits();
        // Eighteen digits at most keeps std::stoull within std::uint64_t: 999999999999999999 is
        // far below 2^64, so the call cannot throw, and a 19-digit size drops the entry.
        if (!digits || digits->size() > 18) return std::nullopt;
        entry.size = std::stoull(*digits);
    }
    return entry;
}

// An empty array gives an empty list; the first malformed item refuses the whole list, so no
// caller sees a partial listing.
std::optional<std::vector<ShareEntry>> EntriesOf(const JsonValue& list) {
    if (list.kind != JsonValue::Kind::Array) return std::nullopt;
    std::vector<ShareEntry> entries;
    for (const JsonValue& item : list.items) {
        std::optional<ShareEntry> entry = EntryOf(item);
        if (!entry) return std::nullopt;
        entries.push_back(std::move(*entry));
    }
    return entries;
}

}  // namespace

// A space, 0x20, becomes "%20"; with smallHex, '/' becomes "%2f" instead of "%2F".
Text UrlEncode(std::string_view bytes, bool smallHex) {
    const char* hex = smallHex ? "0123456789abcdef" : "0123456789ABCDEF";
    Text out;
    for (char c : bytes) {
        // Taking the byte unsigned keeps a byte at or above 0x80 from indexing hex with a negative
        // value: 0xD7 gives "%D7".
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

// Bytes other than '%' are copied, '+' included, so "ab%2Bc" gives "ab+c".
std::optional<Text> UrlDecode(std::string_view text) {
    Text out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Fewer than three bytes left from the '%', as in "a%2", refuses the whole text.
        if (text.size() - i < 3) return std::nullopt;
        const int high = HexDigitValue(text[i + 1]);
        const int low = HexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// A byte at or above 0x80 fails one of the two comparisons whether char is signed or not, so
// "a\x80" is refused.
bool IsPlainCookieValue(std::string_view value) {
    return !value.empty() && value.size() <= 512 &&
           std::all_of(value.begin(), value.end(), [](char c) {
               return c > ' ' && c < 0x7F &&
                      std::string_view("\",;\\").find(c) == std::string_view::npos;
           });
}

Text ShareVerifyAddress(std::string_view webOrigin, std::string_view surl,
                        long long millisecondsSince1970) {
    return ConcatText(webOrigin, "/share/verify?surl=", surl,
                      "&t=", NumberToText(millisecondsSince1970),
                      "&channel=chunlei&web=1&app_id=250528&bdstoken=&clienttype=0");
}

Text ShareVerifyHeaders(std::string_view webOrigin, std::string_view surl) {
    return ConcatText("Referer: ", webOrigin, "/share/init?surl=", surl, "\r\n");
}

Bytes ShareVerifyForm(std::string_view code) {
    return ToBytes(ConcatText("pwd=", code, "&vcode=&vcode_str="));
}

VerifyOutcome ReadVerifyReply(std::string_view reply) {
    VerifyOutcome outcome;
    const ErrnoReply read = ReadErrnoReply(reply, "the reply");
    if (!read.json) {
        KeepFailure(read, outcome);
        // errno -9 gives WrongCode, -62 and -63 give PictureCode, and any other nonzero errno
        // gives ShareGone; a reply with no readable errno, such as an HTML page, stays at Verify.
        if (read.errnoValue == -9)
            outcome.step = ResolveStep::WrongCode;
        else if (read.errnoValue == -62 || read.errnoValue == -63)
            outcome.step = ResolveStep::PictureCode;
        else if (read.errnoValue)
            outcome.step = ResolveStep::ShareGone;
        return outcome;
    }
    const JsonValue* randsk = read.json->Member("randsk");
    // randsk goes into a Cookie line as it stands and, decoded, into the form's sekey, so it must
    // pass both tests: "a;b" fails the first, "a%22b" the second.
    if (!randsk || randsk->kind != JsonValue::Kind::String || !IsPlainCookieValue(randsk->text) ||
        !SekeyExtra(randsk->text)) {
        outcome.reason = "randsk missing or not plain";
        return outcome;
    }
    outcome.step = ResolveStep::Done;
    outcome.randsk = randsk->text;
    return outcome;
}

// Forbidding '"' and '\' lets the decoded value sit in the JSON string without escaping:
// "ab%2Bc%2F%3D" decodes to "ab+c/=" and returns as "%7B%22sekey%22%3A%22ab%2Bc%2F%3D%22%7D". An
// empty randsk is refused.
std::optional<Text> SekeyExtra(std::string_view randsk) {
    const std::optional<Text> decoded = UrlDecode(randsk);
    if (!decoded || decoded->empty() || !std::all_of(decoded->begin(), decoded->end(), [](char c) {
            return c >= ' ' && c < 0x7F && c != '"' && c != '\\';
        }))
        return std::nullopt;
    return UrlEncode(ConcatText("{\"sekey\":\"", *decoded, "\"}"));
}

// The encoded brackets and commas wrap the ids: {"1", "22", "333"} gives "%5B1%2C22%2C333%5D".
// extra is appended only when non-empty.
Bytes ShareDownloadFormFor(std::string_view uk, std::string_view shareid,
                           const std::vector<Text>& fsIds, std::string_view extra) {
    Text list;
    for (const Text& id : fsIds) list += (list.empty() ? "" : "%2C") + id;
    Text form = ConcatText("encrypt=0&product=share&uk=", uk, "&primaryid=", shareid,
                           "&fid_list=%5B", list, "%5D");
    if (!extra.empty()) form += ConcatText("&extra=", extra);
    return ToBytes(form);
}

// An object without "list" gives nothing, as does any value that is neither an object nor an
// array.
std::optional<std::vector<ShareEntry>> ShareEntriesOf(const JsonValue& fileList) {
    if (fileList.kind == JsonValue::Kind::Object) {
        const JsonValue* list = fileList.Member("list");
        return list ? EntriesOf(*list) : std::nullopt;
    }
    return EntriesOf(fileList);
}

// Only the first mark is used, and the value is read from right after it; in the tests, page text
// after the value, such as "};</script>", does not stop the read.
std::optional<std::vector<ShareEntry>> ShareEntriesFromPage(std::string_view page) {
    static constexpr std::string_view mark = "\"file_list\":";
    const std::size_t at = page.find(mark);
    if (at == std::string_view::npos) return std::nullopt;
    const std::optional<JsonValue> value = ReadJsonAt(page, at + mark.size());
    if (!value) return std::nullopt;
    if (value->kind == JsonValue::Kind::Object) {
        const JsonValue* list = value->Member("list");
        return list ? EntriesOf(*list) : std::nullopt;
    }
    return EntriesOf(*value);
}

// Any nonzero errno, such as -7, gives ShareGone; a missing errno, or a list that is missing, not
// an array or holds a malformed entry, keeps FolderList with a reason.
ListPage ReadListReply(std::string_view reply) {
    ListPage page;
    const ErrnoReply read = ReadErrnoReply(reply, "the listing");
    if (!read.json) {
        if (read.errnoValue) page.step = ResolveStep::ShareGone;
        KeepFailure(read, page);
        return page;
    }
    const JsonValue* list = read.json->Member("list");
    std::optional<std::vector<ShareEntry>> entries = list ? EntriesOf(*list) : std::nullopt;
    if (!entries) {
        page.reason = "a listing entry is malformed";
        return page;
    }
    page.step = ResolveStep::Done;
    page.entries = std::move(*entries);
    return page;
}

std::optional<Text> ShareListAddress(std::string_view webOrigin, std::string_view uk,
                                     std::string_view shareid, std::string_view pathUtf8,
                                     int page) {
    // uk and shareid must be plain numbers, the path must begin with '/', fit kPathLimit and hold
    // no NUL, and pages count from 1.
    if (!IsPlainNumber(uk) || !IsPlainNumber(shareid) || pathUtf8.empty() || pathUtf8[0] != '/' ||
        pathUtf8.size() > kPathLimit || pathUtf8.find('\0') != std::string_view::npos || page < 1)
        return std::nullopt;
    // The path is encoded in small hex, so "/x" becomes "%2fx"; num=100 is the same page size as
    // kListPageSize.
    return ConcatText(
        webOrigin, "/share/list?uk=", uk, "&shareid=", shareid, "&dir=", UrlEncode(pathUtf8, true),
        "&page=", NumberToText(page),
        "&num=100&order=name&desc=0&web=1&app_id=250528&channel=chunlei&clienttype=0");
}

// Items without a string dlink are skipped, so a Done result can hold fewer links than files, or
// none; an fs_id that Digits refuses leaves an empty id beside its link.
DownloadLinks ReadShareDownloadReply(std::string_view reply) {
    DownloadLinks links;
    const ErrnoReply read = ReadErrnoReply(reply, "the share-download reply");
    if (!read.json) {
        KeepFailure(read, links);
        return links;
    }
    const JsonValue* list = read.json->Member("list");
    if (!list || list->kind != JsonValue::Kind::Array) {
        links.reason = "no list in the share-download reply";
        return links;
    }
    for (const JsonValue& item : list->items) {
        const JsonValue* dlink = item.Member("dlink");
        if (!dlink || dlink->kind != JsonValue::Kind::String) continue;
        const JsonValue* fsId = item.Member("fs_id");
        const std::optional<std::string> digits = fsId ? fsId->Digits() : std::nullopt;
        links.links.emplace_back(digits.value_or(Text{}), dlink->text);
    }
    links.step = ResolveStep::Done;
    return links;
}

bool PageSaysShareGone(std::string_view page) {
    // "链接不存在或已失效" as the service's UTF-8 page and as GBK.
    static constexpr std::string_view utf8 =
        "\xE9\x93\xBE\xE6\x8E\xA5\xE4\xB8\x8D\xE5\xAD\x98\xE5\x9C\xA8\xE6\x88\x96\xE5\xB7\xB2\xE5"
        "\xA4\xB1\xE6\x95\x88";
    static constexpr std::string_view gbk = "链接不存在或已失效";
    return page.find(utf8) != std::string_view::npos || page.find(gbk) != std::string_view::npos;
}

// An empty name stays empty, and a non-empty one that Utf8ToGbk returns empty for becomes one '?'.
// GBK's multi-byte characters use bytes of 0x40 and above, so the loop changes only real control
// bytes: "a\r\nb\x01" gives "a__b_".
Text NameToGbk(std::string_view utf8) {
    Text name = utf8.empty() ? Text{} : Utf8ToGbk(utf8);
    if (name.empty() && !utf8.empty()) name.push_back('?');
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    return name;
}

// Files without an address are skipped, and a break goes only between kept lines, so no line is
// empty and none trails; no files give "".
Text ResultLines(const ShareResolution& resolution, std::string_view lineBreak) {
    Text lines;
    for (const ResolvedFile& file : resolution.files) {
        if (file.address.empty()) continue;
        if (!lines.empty()) lines += lineBreak;
        lines += file.address;
    }
    return lines;
}

}  // namespace lunvexa
