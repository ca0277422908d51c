/*
 * Checks the request-text helpers and url_parts against tables of inputs and expected outputs,
 * each case printing its input on failure. The expected texts fix exact header order and spacing,
 * so changing any default line or the order of appends in request_text.cpp shows here.
 */
#include "net/request_text.h"

#include <gtest/gtest.h>

#include "net/url_parts.h"

namespace lunvexa {
namespace {

// The default Accept line as Text, so expected values can join it with +.
const Text kAccept(kDefaultAcceptLine);

TEST(RequestText, WorkerAddressAndCookieStore) {
    struct {
        const char* address;
        const char* cookies;
        bool secure;
        bool usesStore;
    } cases[] = {
        {"http://h/", "", false, true},
        {"http://h/", "   ", false, true},
        {"http://h/", "a=1", false, false},
        // An https share's page is still asked for without the kept cookies.
        {"https://h:8443/", "a=1", true, false},
        {"https://h/", "", true, true},
        {"HTTPS://h/", "a=1", true, false},
        // Only the address's own scheme counts, not an https:// further on.
        {"http://h/?next=HTTPS://other/", "", false, true},
        {"http://h/https://", "a=1", false, false},
        {"xhttps://h/", "", false, true},
        {" https://h/", "", false, true},
    };
    for (auto& c : cases) {
        EXPECT_EQ(OperationAddress(c.address).Secure(), c.secure) << c.address;
        // Any non-blank cookie text, https or not, keeps the store out.
        EXPECT_EQ(WorkerUsesCookieStore(c.cookies), c.usesStore) << c.address;
    }
    const WebAddress split = OperationAddress("https://example:8443/p?q=1");
    // The port is read from after the colon and the path keeps its query.
    EXPECT_EQ(split, (WebAddress{"https", "example", 8443, "", "", "/p?q=1"}));
}

TEST(RequestText, WorkerUserAgent) {
    struct {
        const char* headers;
        Text agent;
    } cases[] = {
        {"", kWorkerDefaultAgent},
        {"X: 1\r\nuser-agent:  Probe/1 \r\nY: 2\r\n", "Probe/1"},
        {"X: 1\r\nUser-Agent: Last", ""},
    };
    // The header name is found in any case, and a line with no "\r\n" after it gives an empty
    // agent rather than the default.
    for (auto& c : cases) EXPECT_EQ(WorkerUserAgent(c.headers), c.agent) << c.headers;
}

TEST(RequestText, WorkerHeaderCompletion) {
    const Text address = "http://h/p";
    struct {
        const char* headers;
        Text completed;
    } cases[] = {
        {"", kAccept + "Referer: http://h/p\r\nAccept-Language: zh-cn\r\n"},
        {"Accept-Encoding: gzip\r\n",
         "Accept-Encoding: gzip\r\nReferer: http://h/p\r\nAccept-Language: zh-cn\r\n"},
        {"X: 1RefererNo\r\n", "X: 1\r\n" + kAccept + "Accept-Language: zh-cn\r\n"},
        {"X: refererno\r\n", "X: refererno\r\n" + kAccept + "Accept-Language: zh-cn\r\n"},
        {"referer: http://r/\r\naccept-language: en\r\n",
         "referer: http://r/\r\naccept-language: en\r\n"},
    };
    // The third case shows the marker cut out, the fourth that a lowercase one stops Referer but
    // stays, and the last that headers holding "accept" in any case stop the default Accept.
    for (auto& c : cases)
        EXPECT_EQ(CompleteWorkerHeaders(c.headers, address), c.completed) << c.headers;
}

TEST(RequestText, WorkerSendLines) {
    struct {
        const char* headers;
        const char* verb;
        Bytes body;
        const char* cookies;
        Text sent;
    } cases[] = {
        {"A: 1\r\n", "GET", "", "", "A: 1\r\n"},
        {"A: 1\r\n", "GET", "ignored", "k=v", "A: 1\r\nCookie: k=v\r\n\r\n"},
        {"", "POST", "a=1", "",
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n"},
        {"content-type: text/plain\r\n", "POST", Bytes("a\0b", 3), " ",
         "content-type: text/plain\r\nContent-Length: 3\r\nCookie:  \r\n\r\n"},
        {"Content-Length: 9\r\n", "POST", "a=1", "",
         "Content-Length: 9\r\nContent-Type: application/x-www-form-urlencoded\r\n"},
        {"", "POST", "", "k=v", "Cookie: k=v\r\n\r\n"},
        {"", "get", "", "k=v", ""},
    };
    // Cases show a GET body ignored, a NUL in a POST body counted, an existing Content-Length kept
    // and a lowercase verb getting no cookie.
    for (auto& c : cases)
        EXPECT_EQ(WorkerSendHeaders(c.headers, c.verb, c.body, c.cookies), c.sent) << c.headers;
}

TEST(RequestText, SynchronousHeaders) {
    const Text url = "http://h/p";
    struct {
        const char* headers;
        Text completed;
    } cases[] = {
        {"", kAccept + "Referer: http://h/p\r\nAccept-Language: zh-cn\r\n"},
        {"accept: */*\r\n", "accept: */*\r\nReferer: http://h/p\r\nAccept-Language: zh-cn\r\n"},
        {"Accept-Encoding: gzip\r\n", "Accept-Encoding: gzip\r\n" + kAccept +
                                          "Referer: http://h/p\r\nAccept-Language: zh-cn\r\n"},
        {"X: RefererNo\r\n",
         "X: RefererNo\r\n" + kAccept + "Referer: http://h/p\r\nAccept-Language: zh-cn\r\n"},
    };
    // Here Accept-Encoding does not stop the default Accept, and "RefererNo" is no marker, so
    // Referer is still added.
    for (auto& c : cases) EXPECT_EQ(CompleteSyncHeaders(c.headers, url), c.completed) << c.headers;

    struct {
        const char* headers;
        const char* verb;
        const char* body;
        const char* cookies;
        Text sent;
    } sends[] = {
        {"", "GET", "", "k=v", "Cookie: k=v\r\n\r\n"},
        {"", "", "", "k=v", "Cookie: k=v\r\n\r\n"},
        {"Content-Length: 3\r\n", "POST", "x=1", "",
         "Content-Length: 3\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
         "3\r\n"},
        {"", "post", "", "", ""},
    };
    // An empty verb takes cookies like GET, and a POST body adds Content-Length again after the
    // caller's own.
    for (auto& c : sends)
        EXPECT_EQ(SyncSendHeaders(c.headers, c.verb, c.body, c.cookies), c.sent) << c.headers;
}

// An address or cookie text that would end its header line refuses the
// whole request, in every text that puts one into a line.
TEST(RequestText, ValuesThatWouldBreakALineRefuseTheRequest) {
    // This value holds line ends that would close the headers and begin a second request; the
    // others carry a lone LF, a lone CR or a NUL byte.
    const Text smuggled =
        "http://h/a?sign=x HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\nGET /evil?z=";
    const Text breaks[] = {smuggled, "http://h/a\nX: 1", "http://h/a\rX: 1",
                           Text("http://h/a\0b", 12)};
    // Each of the four builders is given the value where it puts it into a line, as Referer or as
    // the cookie text.
    for (const Text& value : breaks) {
        EXPECT_EQ(CompleteWorkerHeaders("", value), std::nullopt) << value;
        EXPECT_EQ(CompleteSyncHeaders("", value), std::nullopt) << value;
        EXPECT_EQ(WorkerSendHeaders("", "GET", "", value), std::nullopt) << value;
        EXPECT_EQ(SyncSendHeaders("", "POST", "a=1", value), std::nullopt) << value;
    }
    // Where no line takes the value, nothing is refused.
    EXPECT_EQ(CompleteWorkerHeaders("Referer: http://r/\r\n", smuggled),
              "Referer: http://r/\r\n" + kAccept + "Accept-Language: zh-cn\r\n");
    // The marker is cut, leaving "X: ", and the address is never looked at.
    EXPECT_EQ(CompleteWorkerHeaders("X: RefererNo\r\n", smuggled),
              "X: \r\n" + kAccept + "Accept-Language: zh-cn\r\n");
    // A PUT adds no Cookie line, so the cookie text is never checked.
    EXPECT_EQ(WorkerSendHeaders("", "PUT", "", smuggled), "");
}

// Zero, negatives and non-numbers give 10240; other lengths gain one up to the 102400 cap.
TEST(RequestText, PlainFetchBuffer) {
    struct {
        const char* contentLength;
        int size;
    } cases[] = {
        {nullptr, 10240},   {"0", 10240},       {"-5", 10240},
        {"x", 10240},       {"99", 100},        {"102398", 102399},
        {"102399", 102400}, {"102400", 102400}, {"99999999999", 102400},
    };
    for (auto& c : cases) {
        const Text length = c.contentLength ? c.contentLength : "";
        // A null pointer stands for a missing Content-Length header.
        EXPECT_EQ(PlainFetchBufferSize(c.contentLength ? &length : nullptr), c.size) << length;
    }
}

TEST(RequestText, CookieCapture) {
    struct {
        Text raw;
        Text cookieText;
        std::vector<std::pair<Text, Text>> store;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "", {}},
        {"HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/; expires=Wed, 01 Jan 2031 00:00:00 GMT\r\n"
         "set-cookie: b=x=y; HttpOnly\r\n\r\n",
         "a=1;b=x=y;",
         {{"a", "1; path=/; expires=Wed, 01 Jan 2031 00:00:00 GMT"}, {"b", "x=y; HttpOnly"}}},
        {"HTTP/1.1 200 OK\r\nSet-Cookie: plain=1\r\n\r\n", ";", {{"plain", "1"}}},
        {"HTTP/1.1 200 OK\r\nSet-Cookie: novalue\r\n\r\n", ";", {{"", "novalue"}}},
        {"HTTP/1.1 200 OK\r\nSet-Cookie:tight=1;\r\n\r\n", "", {}},
        {std::string(2048, ' '), "", {}},
    };
    // Cases cover two cookies with attributes, a lowercase set-cookie line, no ";" leaving a bare
    // ";", no "=" giving an empty name, "Set-Cookie:" with no space ignored, and a long text with
    // no cookie.
    for (auto& c : cases) {
        const CapturedCookies captured = CaptureCookies(c.raw);
        EXPECT_EQ(captured.cookieText, c.cookieText) << c.raw;
        EXPECT_EQ(captured.store, c.store) << c.raw;
    }
}

TEST(RequestText, CookieValueInALine) {
    const struct {
        const char* line;
        const char* name;
        std::optional<Text> value;
    } cases[] = {
        {"BDCLND=abc", "BDCLND", "abc"},
        {"a=1; BDCLND=x%2By; b=2", "BDCLND", "x%2By"},
        {"a=1;BDCLND= y ;", "BDCLND", "y"},
        {"XBDCLND=1; BDCLNDX=2", "BDCLND", std::nullopt},
        {"BDCLND=1; BDCLND=2", "BDCLND", "1"},
        {"BDCLND", "BDCLND", std::nullopt},
        {"BDCLND=", "BDCLND", ""},
        {"", "BDCLND", std::nullopt},
    };
    // Names match whole after trimming, the first of two same-named cookies wins, a name with no
    // "=" is no match, and "BDCLND=" yields empty text.
    for (const auto& c : cases) EXPECT_EQ(CookieValueIn(c.line, c.name), c.value) << c.line;
}

}  // namespace
}  // namespace lunvexa
