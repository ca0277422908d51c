// What a pasted text names: the first share address in it and its code. The
// text is GBK, whose second bytes can look like ASCII letters, so it is
// walked one character at a time.
#include "resolve/share_resolution.h"

namespace lunvexa {
namespace {

bool IsAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsSurlChar(char c) { return IsAsciiAlnum(c) || c == '_' || c == '-'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The lead byte of a double-byte character takes the next byte with it, so a second byte that
// looks like 'h' or 'p' is never tested as the start of an address or mark. A lead byte at the
// very end counts as one byte.
std::size_t CharLength(std::string_view text, std::size_t at) {
    return IsLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1;
}

// The value of key in a query (after '?', before '#'); nothing when absent.
std::optional<std::string_view> QueryValue(std::string_view query, std::string_view key) {
    // Walks pairs separated by '&'; the key must match exactly up to its '='. For example, with
    // "pwd=ab12&surl=x", key "surl" gives "x", while key "pw" matches nothing because the next
    // byte is 'd'.
    std::size_t at = 0;
    while (at <= query.size()) {
        std::size_t end = query.find('&', at);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view pair = query.substr(at, end - at);
        if (pair.size() > key.size() && pair.substr(0, key.size()) == key &&
            pair[key.size()] == '=')
            return pair.substr(key.size() + 1);
        at = end + 1;
    }
    return std::nullopt;
}

// The 64-byte cap applies to every use: surl, host, shareid and uk.
bool AllOf(std::string_view value, bool (*allowed)(char)) {
    if (value.empty() || value.size() > 64) return false;
    for (char c : value)
        if (!allowed(c)) return false;
    return true;
}

bool IsCode(std::string_view value) { return value.size() == 4 && AllOf(value, IsAsciiAlnum); }

// The share an address at the start of text names, with the address's length.
std::optional<PastedShare> ShareAt(std::string_view text, std::size_t& length) {
    // The address runs to the first blank, control byte, non-ASCII byte, quote, angle bracket or
    // backtick, so a GBK character right after an address ends it.
    const std::size_t schemeLength = StartsWithNoCase(text, "https://")  ? 8
                                     : StartsWithNoCase(text, "http://") ? 7
                                                                         : 0;
    if (schemeLength == 0) return std::nullopt;
    std::size_t end = 0;
    while (end < text.size() && text[end] > ' ' && text[end] < 0x7F &&
           std::string_view("\"'<>`").find(text[end]) == std::string_view::npos)
        ++end;
    std::string_view address = text.substr(0, end);
    const std::size_t hostEnd = address.find_first_of("/?#", schemeLength);
    // The host must be followed by '/', so a bare host, or one followed directly by '?' or '#',
    // names no share.
    if (hostEnd == std::string_view::npos || address[hostEnd] != '/') return std::nullopt;
    const std::string_view host = address.substr(schemeLength, hostEnd - schemeLength);
    if (host.empty() ||
        !AllOf(host, [](char c) { return IsAsciiAlnum(c) || c == '.' || c == '-' || c == ':'; }))
        return std::nullopt;
    const std::string_view path = address.substr(hostEnd);

    PastedShare share;
    std::string_view query;
    if (path.starts_with("/s/1")) {
        std::size_t surlEnd = 4;
        while (surlEnd < path.size() && IsSurlChar(path[surlEnd])) ++surlEnd;
        share.surl = Text(path.substr(4, surlEnd - 4));
        if (share.surl.empty() || share.surl.size() > 64) return std::nullopt;
        // Punctuation after the address belongs to the message around it.
        if (surlEnd < path.size() && path[surlEnd] != '?' && path[surlEnd] != '#')
            address = address.substr(0, hostEnd + surlEnd);
        else if (surlEnd < path.size() && path[surlEnd] == '?')
            query = path.substr(surlEnd + 1);
    } else if (path.starts_with("/share/init?") || path.starts_with("/share/link?")) {
        // Both prefixes are 12 bytes long, so the query starts right after their '?'.
        query = path.substr(12);
    } else {
        return std::nullopt;
    }
    query = query.substr(0, query.find('#'));

    if (path.starts_with("/share/init?")) {
        const std::optional<std::string_view> surl = QueryValue(query, "surl");
        if (!surl || !AllOf(*surl, IsSurlChar)) return std::nullopt;
        share.surl = Text(*surl);
        share.pageAddress = ConcatText(address.substr(0, hostEnd), "/s/1", share.surl);
    } else if (path.starts_with("/share/link?")) {
        const std::optional<std::string_view> shareid = QueryValue(query, "shareid");
        const std::optional<std::string_view> uk = QueryValue(query, "uk");
        // The link form needs both shareid and uk, each all digits and at most 20 long; its page
        // address stays as pasted.
        if (!shareid || !uk || !AllOf(*shareid, IsDigit) || !AllOf(*uk, IsDigit) ||
            shareid->size() > 20 || uk->size() > 20)
            return std::nullopt;
        share.shareid = Text(*shareid);
        share.uk = Text(*uk);
    }
    if (share.pageAddress.empty()) share.pageAddress = Text(address);
    // A valid pwd in the query is taken first. One that is not exactly four letters or digits is
    // ignored, which leaves the code to CodeInText.
    if (const std::optional<std::string_view> pwd = QueryValue(query, "pwd"); pwd && IsCode(*pwd))
        share.code = Text(*pwd);
    length = address.size();
    return share;
}

bool IsBlankAt(std::string_view text, std::size_t at, std::size_t& length) {
    if (text[at] == ' ' || text[at] == '\t') {
        length = 1;
        return true;
    }
    // The wide blank is matched by its whole byte sequence, not byte by byte.
    if (text.substr(at).starts_with("　")) {
        length = std::string_view("　").size();
        return true;
    }
    return false;
}

void SkipBlanks(std::string_view text, std::size_t& at) {
    std::size_t length = 0;
    while (at < text.size() && IsBlankAt(text, at, length)) at += length;
}

// The code after a mark at text[at..]: blanks, a colon of either width or
// '=', blanks and four letters or digits that end there.
std::optional<Text> CodeAfter(std::string_view text, std::size_t at) {
    // The colon or '=' is optional, and at most one is taken. For example, after "pwd", " = ab12"
    // gives "ab12", while "=ab123" gives nothing because a fifth letter or digit follows.
    SkipBlanks(text, at);
    for (std::string_view colon :
         {std::string_view(":"), std::string_view("："), std::string_view("=")}) {
        if (text.substr(at).starts_with(colon)) {
            at += colon.size();
            break;
        }
    }
    SkipBlanks(text, at);
    const std::string_view code = text.substr(at, 4);
    if (!IsCode(code) || (at + 4 < text.size() && IsAsciiAlnum(text[at + 4]))) return std::nullopt;
    return Text(code);
}

std::optional<Text> CodeInText(std::string_view text) {
    static const std::string_view marks[] = {"提取码", "密码"};
    // Searches the whole pasted text, not only around the address. The first mark followed by a
    // valid code wins, so a mark with no valid code after it does not stop the search. "pwd"
    // counts in any case, but only when no letter or digit stands right before it.
    for (std::size_t at = 0; at < text.size(); at += CharLength(text, at)) {
        std::size_t markLength = 0;
        for (std::string_view mark : marks)
            if (text.substr(at).starts_with(mark)) markLength = mark.size();
        if (markLength == 0 && StartsWithNoCase(text.substr(at), "pwd") &&
            (at == 0 || !IsAsciiAlnum(text[at - 1])))
            markLength = 3;
        if (markLength == 0) continue;
        if (std::optional<Text> code = CodeAfter(text, at + markLength)) return code;
    }
    return std::nullopt;
}

}  // namespace

std::optional<PastedShare> ParsePastedShare(std::string_view pasted) {
    // Only characters that start with 'h' or 'H' are tried, and the first that parses as a share
    // wins, so an earlier address that names no share is passed over.
    for (std::size_t at = 0; at < pasted.size(); at += CharLength(pasted, at)) {
        if (pasted[at] != 'h' && pasted[at] != 'H') continue;
        std::size_t length = 0;
        std::optional<PastedShare> share = ShareAt(pasted.substr(at), length);
        if (!share) continue;
        if (share->code.empty()) share->code = CodeInText(pasted).value_or(Text{});
        return share;
    }
    return std::nullopt;
}

}  // namespace lunvexa
