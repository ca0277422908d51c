/*
 * Builds header text for the worker and synchronous request paths and reads cookies back from raw
 * reply headers. The Complete functions add default Accept, Referer and Accept-Language lines. The
 * Send functions add POST body lines and a Cookie line. Presence is tested by substring, so a mark
 * inside another header's name counts.
 */
#include "net/request_text.h"

#include <algorithm>

#include "extract/between_marks.h"
#include "foundation/memory_file.h"
#include "net/url_parts.h"
#include "net/wire_headers.h"

namespace lunvexa {
namespace {

// FindText positions are 1-based, so any result above 0 means found; the tests show the match
// ignores letter case.
bool Contains(const Text& text, std::string_view mark) { return FindText(text, mark, 1, true) > 0; }

}  // namespace

WebAddress OperationAddress(const Text& address) {
    return {.scheme = IsSecureAddress(address) ? "https" : "http",
            .host = UrlHost(address),
            .port = UrlPort(address),
            .objectPath = UrlPath(address)};
}

Text WorkerUserAgent(const Text& headers) {
    // A User-Agent line with no "\r\n" after it yields an empty agent, not the default.
    if (!Contains(headers, "User-Agent:")) return kWorkerDefaultAgent;
    Text startMark = "User-Agent:";
    Text endMark = "\r\n";
    return TrimBoth(ExtractBetweenFrom(headers, startMark, endMark));
}

bool WorkerUsesCookieStore(const Text& cookieText) { return TrimBoth(cookieText).empty(); }

std::optional<Text> CompleteWorkerHeaders(Text headers, const Text& address) {
    // Any header holding "Accept", such as Accept-Encoding or Accept-Language, stops the default
    // Accept line.
    if (!Contains(headers, "Accept")) headers += kDefaultAcceptLine;
    // The marker stops the Referer line and its first exact-case occurrence is cut out; a
    // lowercase "refererno" still stops it but stays. The address then goes into no line, so it
    // cannot refuse the request.
    if (Contains(headers, "RefererNo"))
        headers = ReplaceSubtext(headers, "RefererNo", "", 1, 1, true);
    else if (!Contains(headers, "Referer") && !AppendHeaderLine(headers, "Referer", address))
        return std::nullopt;
    if (!Contains(headers, "Accept-Language")) headers += "Accept-Language: zh-cn\r\n";
    return headers;
}

std::optional<Text> WorkerSendHeaders(Text headers, const Text& verb, const Bytes& body,
                                      const Text& cookieText) {
    // Each body line is added only when no header of that name exists; the length counts bytes, so
    // "a\0b" gives 3.
    if (verb == "POST" && !body.empty()) {
        if (!Contains(headers, "Content-Type"))
            headers += "Content-Type: application/x-www-form-urlencoded\r\n";
        if (!Contains(headers, "Content-Length"))
            headers += ConcatText("Content-Length: ", NumberToText(BytesLength(body)), "\r\n");
    }
    // The verb must be in capitals here; the extra "\r\n" leaves a blank line after the Cookie
    // line.
    if ((verb == "GET" || verb == "POST") && !cookieText.empty()) {
        if (!AppendHeaderLine(headers, "Cookie", cookieText)) return std::nullopt;
        headers += "\r\n";
    }
    return headers;
}

std::optional<Text> CompleteSyncHeaders(Text headers, const Text& url) {
    // These marks carry ": ", so Accept-Encoding does not stop the default Accept and "RefererNo"
    // is no marker.
    if (!Contains(headers, "Accept: ")) headers += kDefaultAcceptLine;
    if (!Contains(headers, "Referer: ") && !AppendHeaderLine(headers, "Referer", url))
        return std::nullopt;
    if (!Contains(headers, "Accept-Language: ")) headers += "Accept-Language: zh-cn\r\n";
    return headers;
}

std::optional<Text> SyncSendHeaders(Text headers, const Text& verb, const Text& postData,
                                    const Text& cookies) {
    const Text upper = ToUpper(verb);
    // Both lines are added whether or not the headers already hold them.
    if (upper == "POST" && !postData.empty()) {
        headers += "Content-Type: application/x-www-form-urlencoded\r\n";
        headers += ConcatText("Content-Length: ", NumberToText(TextLength(postData)), "\r\n");
    }
    if ((upper.empty() || upper == "GET" || upper == "POST") && !cookies.empty()) {
        if (!AppendHeaderLine(headers, "Cookie", cookies)) return std::nullopt;
        headers += "\r\n";
    }
    return headers;
}

int PlainFetchBufferSize(const Text* contentLength) {
    constexpr int kLargest = 102400;
    constexpr int kWithoutLength = 10240;
    if (contentLength == nullptr) return kWithoutLength;
    const double length = TextToNumber(*contentLength);
    if (!(length > 0)) return kWithoutLength;
    // Capping before the cast keeps lengths past int's range, like 99999999999, from being
    // converted.
    if (length >= kLargest) return kLargest;
    // Fractions are cut, so "99.5" gives 100; "102399" reaches 102400 through min.
    return std::min(static_cast<int>(length) + 1, kLargest);
}

CapturedCookies CaptureCookies(const Text& rawHeaders) {
    CapturedCookies out;
    if (!Contains(rawHeaders, "Set-Cookie: ")) return out;
    MemoryFile lines;
    lines.WriteText(rawHeaders);
    lines.SeekToStart();
    while (!lines.AtEnd()) {
        Text line = lines.ReadLine();
        if (!Contains(line, "Set-Cookie: ")) continue;
        // Drops the first 12 characters, the length of "Set-Cookie: ", leaving "a=1; path=/".
        line = ReplaceAt(line, 1, 12);
        // Only the part before the first ";" is sent again; with no ";" the tests show a bare ";"
        // added.
        out.cookieText += ConcatText(TextBeforeMark(line, ";"), ";");
        const int equals = FindText(line, "=");
        // Split at the first "=": "b=x=y; HttpOnly" stores name "b" and data "x=y; HttpOnly"; with
        // no "=" the whole line is data under an empty name.
        if (equals > 0)
            out.store.emplace_back(LeftText(line, equals - 1),
                                   MidText(line, equals + 1, TextLength(line)));
        else
            out.store.emplace_back(Text{}, line);
    }
    return out;
}

std::optional<Text> CookieValueIn(std::string_view cookieLine, std::string_view name) {
    std::size_t pos = 0;
    // Using <= reads an empty last piece too; then pos passes the size and the loop ends.
    while (pos <= cookieLine.size()) {
        const std::size_t end = std::min(cookieLine.find(';', pos), cookieLine.size());
        const Text pair = TrimBoth(cookieLine.substr(pos, end - pos));
        const std::size_t equals = pair.find('=');
        if (equals != Text::npos && TrimBoth(std::string_view(pair).substr(0, equals)) == name)
            return TrimBoth(std::string_view(pair).substr(equals + 1));
        pos = end + 1;
    }
    return std::nullopt;
}

}  // namespace lunvexa
