#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "net/http_test_support.h"
#include "net/internet_client.h"
#include "net/web_access.h"

namespace lunvexa {
namespace {

using testing::Form;
using testing::HasLine;
using testing::HttpReply;
using testing::kBrowserAccept;
using testing::kLongAgent;
using testing::kShortAgent;
using testing::Pattern;
using testing::RecordingServer;
using testing::Reply;
using testing::RequestTarget;

// The cookies a request sends, in name order. The stored ones go out in a
// line of their own that WinINet puts last and libcurl right after Host,
// newest first; the other lines keep their places.
std::vector<std::string> CookiesSent(const std::string& request) {
    std::vector<std::string> cookies;
    for (std::size_t at = request.find("\r\nCookie: "); at != std::string::npos;
         at = request.find("\r\nCookie: ", at + 1)) {
        const std::size_t end = request.find("\r\n", at + 2);
        std::string list = request.substr(at + 10, end - at - 10);
        for (std::size_t pos = 0; pos <= list.size();) {
            const std::size_t next = std::min(list.find("; ", pos), list.size());
            cookies.push_back(list.substr(pos, next - pos));
            pos = next + 2;
        }
    }
    std::sort(cookies.begin(), cookies.end());
    return cookies;
}

Reply Ok(const std::string&) { return HttpReply("HTTP/1.1 200 OK", {}, "ok"); }

struct FormCase {
    const char* name;
    std::function<void(const RecordingServer&)> send;
    std::function<std::string(const RecordingServer&)> expected;
};

TEST(WebAccess, RequestFormsOnTheWire) {
    const std::vector<FormCase> cases = {
        {"timed GET with every default",
         [](auto& s) { Text url = s.Address("/a?x=1"); WebAccessTimed(url); },
         [](auto& s) {
             return Form(s, "GET /a?x=1 HTTP/1.1",
                         {kLongAgent, kBrowserAccept, "Referer: " + s.Address("/a?x=1"), "Accept-Language: zh-cn"});
         }},
        {"timed POST of a form",
         [](auto& s) { Text url = s.Address("/post"); WebAccessTimed(url, HttpVerb::Post, {}, {}, Bytes("a=1&b=2")); },
         [](auto& s) {
             return Form(s, "POST /post HTTP/1.1",
                         {kLongAgent, kBrowserAccept, "Referer: " + s.Address("/post"), "Accept-Language: zh-cn",
                          "Content-Type: application/x-www-form-urlencoded", "Content-Length: 7"},
                         "a=1&b=2");
         }},
        {"timed POST without a body",
         [](auto& s) { Text url = s.Address("/post"); WebAccessTimed(url, HttpVerb::Post); },
         [](auto& s) {
             return Form(s, "POST /post HTTP/1.1",
                         {"Content-Length: 0", kLongAgent, kBrowserAccept, "Referer: " + s.Address("/post"),
                          "Accept-Language: zh-cn"});
         }},
        {"timed POST with the caller's Content-Type",
         [](auto& s) {
             Text url = s.Address("/post");
             WebAccessTimed(url, HttpVerb::Post, {}, Text("Content-Type: text/plain\r\n"), Bytes("hello"));
         },
         [](auto& s) {
             return Form(s, "POST /post HTTP/1.1",
                         {kLongAgent, "Content-Type: text/plain", kBrowserAccept, "Referer: " + s.Address("/post"),
                          "Accept-Language: zh-cn", "Content-Length: 5"},
                         "hello");
         }},
        {"timed GET with a cookie text",
         [](auto& s) { Text url = s.Address("/c"); WebAccessTimed(url, {}, {}, {}, {}, Text("sid=9; lang=zh")); },
         [](auto& s) {
             return Form(s, "GET /c HTTP/1.1",
                         {kLongAgent, kBrowserAccept, "Referer: " + s.Address("/c"), "Accept-Language: zh-cn",
                          "Cookie: sid=9; lang=zh"});
         }},
        {"timed GET with the caller's agent, referer and an Accept-Encoding line",
         [](auto& s) {
             Text url = s.Address("/h");
             WebAccessTimed(url, {}, {},
                            Text("User-Agent:  Probe/2 \r\nReferer: http://elsewhere/\r\nAccept-Encoding: identity\r\n"));
         },
         [](auto& s) {
             return Form(s, "GET /h HTTP/1.1",
                         {"User-Agent: Probe/2", "Referer: http://elsewhere/", "Accept-Encoding: identity",
                          "Accept-Language: zh-cn"});
         }},
        {"timed GET with the RefererNo marker",
         [](auto& s) { Text url = s.Address("/m"); WebAccessTimed(url, {}, {}, Text("X-Mark: 1RefererNo\r\n")); },
         [](auto& s) {
             return Form(s, "GET /m HTTP/1.1", {kLongAgent, "X-Mark: 1", kBrowserAccept, "Accept-Language: zh-cn"});
         }},
        {"synchronous GET with every default",
         [](auto& s) { Text url = s.Address("/s"); WebAccessSync(url); },
         [](auto& s) {
             return Form(s, "GET /s HTTP/1.1",
                         {kShortAgent, kBrowserAccept, "Referer: " + s.Address("/s"), "Accept-Language: zh-cn"});
         }},
        {"synchronous GET with cookies",
         [](auto& s) { Text url = s.Address("/s"); WebAccessSync(url, HttpVerb::Get, {}, nullptr, {}, Text("k=v")); },
         [](auto& s) {
             return Form(s, "GET /s HTTP/1.1",
                         {kShortAgent, kBrowserAccept, "Referer: " + s.Address("/s"), "Accept-Language: zh-cn",
                          "Cookie: k=v"});
         }},
        // The completed text carries Content-Length twice; the client keeps
        // only the last line of a name.
        {"synchronous POST whose caller headers carry a Content-Length",
         [](auto& s) {
             Text url = s.Address("/sp");
             Text headers = "Content-Length: 3\r\n";
             WebAccessSync(url, HttpVerb::Post, {}, &headers, Text("x=1"));
         },
         [](auto& s) {
             return Form(s, "POST /sp HTTP/1.1",
                         {kShortAgent, kBrowserAccept, "Referer: " + s.Address("/sp"), "Accept-Language: zh-cn",
                          "Content-Type: application/x-www-form-urlencoded", "Content-Length: 3"},
                         "x=1");
         }},
        {"synchronous POST without a body",
         [](auto& s) { Text url = s.Address("/sp"); WebAccessSync(url, HttpVerb::Post); },
         [](auto& s) {
             return Form(s, "POST /sp HTTP/1.1",
                         {"Content-Length: 0", kShortAgent, kBrowserAccept, "Referer: " + s.Address("/sp"),
                          "Accept-Language: zh-cn"});
         }},
        {"plain fetch, fragment dropped",
         [](auto& s) { PlainPageFetch(s.Address("/page?q=1#frag")); },
         [](auto& s) { return Form(s, "GET /page?q=1 HTTP/1.0", {kShortAgent, "Accept: */*"}); }},
    };
    RecordingServer server(Ok);
    testing::ExpireLoopbackCookies();
    for (const FormCase& c : cases) {
        c.send(server);
        EXPECT_EQ(server.LastRequest(), c.expected(server)) << c.name;
    }
}

// An address, cookie text or header text whose value would end its line is
// refused before anything is sent: no request of its making reaches the wire.
TEST(WebAccess, ValuesThatWouldBreakALineNeverReachTheWire) {
    const std::string smuggled = "?x=1 HTTP/1.1\r\nX-Evil: 1\r\nContent-Length: 0\r\n\r\nGET /evil?z=";
    const std::vector<std::pair<const char*, std::function<Bytes(const RecordingServer&)>>> cases = {
        {"timed access to an address carrying a request",
         [&](auto& s) { Text url = s.Address("/a" + smuggled); return WebAccessTimed(url, {}, {}, {}, {}, {}, 10); }},
        {"timed POST to an address carrying a request",
         [&](auto& s) {
             Text url = s.Address("/a" + smuggled);
             return WebAccessTimed(url, HttpVerb::Post, {}, {}, Bytes("a=1"), {}, 10);
         }},
        {"timed access with a cookie text carrying a line",
         [](auto& s) { Text url = s.Address("/c"); return WebAccessTimed(url, {}, {}, {}, {}, Text("a=1\r\nX-Evil: 1"), 10); }},
        {"timed access with header text holding a bare line feed",
         [](auto& s) { Text url = s.Address("/h"); return WebAccessTimed(url, {}, {}, Text("X: 1\nX-Evil: 1\r\n"), {}, {}, 10); }},
        {"timed access with an agent holding a bare carriage return",
         [](auto& s) {
             Text url = s.Address("/u");
             return WebAccessTimed(url, {}, {}, Text("User-Agent: A\rX-Evil: 1\r\n"), {}, {}, 10);
         }},
        {"synchronous access to an address carrying a request",
         [&](auto& s) { Text url = s.Address("/s" + smuggled); return WebAccessSync(url); }},
        {"synchronous access with cookies carrying a line",
         [](auto& s) { Text url = s.Address("/s"); return WebAccessSync(url, HttpVerb::Get, {}, nullptr, {}, Text("k=v\nX-Evil: 1")); }},
        {"synchronous access with header text holding a bare carriage return",
         [](auto& s) {
             Text url = s.Address("/s");
             Text headers = "X: 1\rX-Evil: 1\r\n";
             return WebAccessSync(url, HttpVerb::Get, {}, &headers);
         }},
        {"plain fetch of an address carrying a request",
         [&](auto& s) { return PlainPageFetch(s.Address("/p" + smuggled)); }},
    };
    for (const auto& [what, send] : cases) {
        RecordingServer server(Ok);
        EXPECT_EQ(send(server), "") << what;
        for (const std::string& request : server.Requests()) {
            EXPECT_EQ(request.find("Evil"), std::string::npos) << what << "\n" << request;
            EXPECT_EQ(request.find("evil"), std::string::npos) << what << "\n" << request;
        }
    }
}

TEST(WebAccess, SynchronousHeadersAreWrittenBack) {
    RecordingServer server(Ok);
    Text url = "  " + server.Address("/w").substr(7) + " ";
    Text headers = "Content-Length: 3\r\n";
    WebAccessSync(url, HttpVerb::Post, {}, &headers, Text("x=1"), Text("a=b"));
    EXPECT_EQ(url, server.Address("/w"));
    EXPECT_EQ(headers, "Content-Length: 3\r\n" + kBrowserAccept + "\r\nReferer: " + server.Address("/w") +
                           "\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                           "Content-Length: 3\r\nCookie: a=b\r\n\r\n");
}

TEST(WebAccess, TimedAccessPrefixesTheCallersAddress) {
    RecordingServer server(Ok);
    struct {
        std::string given, requested;
    } cases[] = {
        {server.HostPort() + "/x", server.Address("/x")},
        {"HTTP://" + server.HostPort() + "/x", "http://HTTP://" + server.HostPort() + "/x"},
    };
    for (auto& c : cases) {
        Text url = c.given;
        WebAccessTimed(url, {}, {}, {}, {}, {}, 5);
        EXPECT_EQ(url, c.requested);
    }
    EXPECT_EQ(RequestTarget(server.Requests().at(0)), "/x");
}

TEST(WebAccess, BodiesOfEveryLengthArriveWhole) {
    const std::size_t sizes[] = {0, 99, 102400, 300000};
    RecordingServer server([](const std::string& request) {
        const std::string target = RequestTarget(request);
        if (target == "/chunked")
            return Reply{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n"};
        return HttpReply("HTTP/1.1 200 OK", {}, Pattern(std::stoul(target.substr(1))));
    });
    for (std::size_t size : sizes) {
        std::string path = "/";
        path += std::to_string(size);
        Text timedUrl = server.Address(path);
        Text syncUrl = server.Address(path);
        EXPECT_EQ(WebAccessTimed(timedUrl), Pattern(size)) << size;
        EXPECT_EQ(WebAccessSync(syncUrl), Pattern(size)) << size;
        EXPECT_EQ(PlainPageFetch(server.Address(path)), Pattern(size)) << size;
    }
    Text url = server.Address("/chunked");
    EXPECT_EQ(WebAccessTimed(url), "abcdefg");
    EXPECT_EQ(FetchPageText(server.Address("/chunked")), "abcdefg");
    EXPECT_EQ(PlainPageFetch(server.Address("/chunked")), "abcdefg");
}

TEST(WebAccess, BodyCutOffByADroppedConnectionIsKeptAsFarAsItCame) {
    RecordingServer server([](const std::string&) {
        return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + Pattern(400), Reply::After::Close};
    });
    Text timedUrl = server.Address("/cut");
    Text syncUrl = server.Address("/cut");
    EXPECT_EQ(WebAccessTimed(timedUrl), Pattern(400));
    EXPECT_EQ(WebAccessSync(syncUrl), Pattern(400));
    EXPECT_EQ(PlainPageFetch(server.Address("/cut")), Pattern(400));
}

TEST(WebAccess, RawHeadersOfTheFinalResponse) {
    const std::string fits(2047 - std::string("HTTP/1.1 200 OK\r\nX: \r\nContent-Length: 0\r\n\r\n").size(), 'f');
    const std::string overflows = fits + "f";
    RecordingServer server([&](const std::string& request) {
        const std::string target = RequestTarget(request);
        if (target == "/plain") return Reply{"HTTP/1.1 200 OK\r\nX-A:  1 \r\nX-Empty:\r\nContent-Length: 2\r\n\r\nok"};
        if (target == "/fits") return HttpReply("HTTP/1.1 200 OK", {"X: " + fits}, "");
        return HttpReply("HTTP/1.1 200 OK", {"Set-Cookie: big=1; path=/big", "X: " + overflows.substr(29)}, "");
    });
    struct {
        std::string path, raw, cookies;
    } cases[] = {
        {"/plain", "HTTP/1.1 200 OK\r\nX-A: 1\r\nX-Empty: \r\nContent-Length: 2\r\n\r\n", ""},
        {"/fits", "HTTP/1.1 200 OK\r\nX: " + fits + "\r\nContent-Length: 0\r\n\r\n", ""},
        // 2048 bytes with the terminating NUL do not fit: spaces, and no cookies.
        {"/big", std::string(2048, ' '), ""},
    };
    for (auto& c : cases) {
        Text url = server.Address(c.path);
        Text raw = "untouched", cookies = "untouched";
        WebAccessTimed(url, {}, {}, {}, {}, {}, {}, &raw, {}, &cookies);
        EXPECT_EQ(raw, c.raw) << c.path;
        EXPECT_EQ(cookies, c.cookies) << c.path;
        Text syncUrl = server.Address(c.path);
        Text syncRaw;
        WebAccessSync(syncUrl, {}, {}, nullptr, {}, {}, {}, &syncRaw);
        EXPECT_EQ(syncRaw, c.raw) << c.path;
    }
}

TEST(WebAccess, CookiesAreCapturedStoredAndSentAgain) {
    RecordingServer server([](const std::string& request) {
        const std::string target = RequestTarget(request);
        if (target == "/jar/set")
            return HttpReply("HTTP/1.1 200 OK",
                             {"Set-Cookie: a=1; path=/jar", "Set-Cookie: b=2; Path=/jar; HttpOnly"}, "set");
        if (target == "/mix/plain") return HttpReply("HTTP/1.1 200 OK", {"Set-Cookie: p=7; path=/mix"}, "plain");
        return Ok(request);
    });
    Text url = server.Address("/jar/set");
    Text cookies;
    EXPECT_EQ(WebAccessTimed(url, {}, {}, {}, {}, {}, {}, nullptr, {}, &cookies), "set");
    EXPECT_EQ(cookies, "a=1;b=2;");

    // Every operation shares one store.
    Text timedUrl = server.Address("/jar/timed");
    WebAccessTimed(timedUrl);
    EXPECT_EQ(CookiesSent(server.LastRequest()), (std::vector<std::string>{"a=1", "b=2"})) << server.LastRequest();
    Text syncUrl = server.Address("/jar/sync");
    WebAccessSync(syncUrl);
    EXPECT_EQ(CookiesSent(server.LastRequest()), (std::vector<std::string>{"a=1", "b=2"})) << server.LastRequest();
    PlainPageFetch(server.Address("/jar/plain"));
    EXPECT_EQ(CookiesSent(server.LastRequest()), (std::vector<std::string>{"a=1", "b=2"})) << server.LastRequest();

    // A page the plain fetch loads sets what the timed access sends next.
    PlainPageFetch(server.Address("/mix/plain"));
    Text mixUrl = server.Address("/mix/next");
    WebAccessTimed(mixUrl);
    EXPECT_EQ(CookiesSent(server.LastRequest()), (std::vector<std::string>{"p=7"})) << server.LastRequest();

    // With a cookie text given, only that text goes out.
    Text ownUrl = server.Address("/jar/own");
    WebAccessTimed(ownUrl, {}, {}, {}, {}, Text("mine=1"));
    EXPECT_EQ(CookiesSent(server.LastRequest()), (std::vector<std::string>{"mine=1"})) << server.LastRequest();
}

TEST(WebAccess, CookieTextGivenKeepsTheLibraryFromStoringButTheCaptureStillStores) {
    RecordingServer server([](const std::string& request) {
        if (RequestTarget(request) == "/own/set")
            return HttpReply("HTTP/1.1 200 OK", {"Set-Cookie: q=5; path=/own"}, "");
        return Ok(request);
    });
    Text url = server.Address("/own/set");
    Text cookies;
    WebAccessTimed(url, {}, {}, {}, {}, Text("given=1"), {}, nullptr, {}, &cookies);
    EXPECT_EQ(cookies, "q=5;");
    Text next = server.Address("/own/next");
    WebAccessTimed(next);
    EXPECT_EQ(CookiesSent(server.LastRequest()), (std::vector<std::string>{"q=5"})) << server.LastRequest();
}

TEST(WebAccess, CookieStoredByHandGoesToItsHostAndPath) {
    RecordingServer server(Ok);
    ASSERT_TRUE(SetStoredCookie("http://127.0.0.1", "hand", "made; path=/hand"));
    Text url = server.Address("/hand/x");
    WebAccessTimed(url);
    EXPECT_EQ(CookiesSent(server.LastRequest()), (std::vector<std::string>{"hand=made"})) << server.LastRequest();
    Text elsewhere = server.Address("/elsewhere");
    WebAccessTimed(elsewhere);
    EXPECT_EQ(CookiesSent(server.LastRequest()), std::vector<std::string>{}) << server.LastRequest();
}

TEST(WebAccess, RedirectsAreFollowedUnlessForbidden) {
    RecordingServer server([](const std::string& request) {
        if (RequestTarget(request) == "/from")
            return HttpReply("HTTP/1.1 302 Found", {"Location: /to"}, "moved");
        return HttpReply("HTTP/1.1 200 OK", {}, "arrived");
    });
    Text url = server.Address("/from");
    Text raw;
    EXPECT_EQ(WebAccessTimed(url, {}, {}, {}, {}, {}, {}, &raw), "arrived");
    EXPECT_EQ(raw, "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n");
    EXPECT_EQ(WebAccessTimed(url, {}, {}, {}, {}, {}, {}, &raw, {}, nullptr, false), "moved");
    EXPECT_EQ(raw, "HTTP/1.1 302 Found\r\nLocation: /to\r\nContent-Length: 5\r\n\r\n");
    Text syncUrl = server.Address("/from");
    EXPECT_EQ(WebAccessSync(syncUrl), "arrived");
    EXPECT_EQ(PlainPageFetch(server.Address("/from")), "arrived");
}

TEST(WebAccess, RedirectToHttpsIsFollowed) {
    RecordingServer secure(nullptr, true);
    RecordingServer server([&](const std::string&) {
        return HttpReply("HTTP/1.1 302 Found", {"Location: https://" + secure.HostPort() + "/secure"}, "");
    });
    Text url = server.Address("/plain");
    WebAccessTimed(url, {}, {}, {}, {}, {}, 1);
    for (int wait = 0; wait < 100 && secure.Requests().empty(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(secure.Requests().empty());
    EXPECT_EQ(secure.Requests()[0].substr(0, 2), "\x16\x03") << "a TLS handshake";
}

TEST(WebAccess, TimeLimitGivesTheMessageAndLeavesTheOutputs) {
    const Bytes message = "超时返回，指定网站不能访问，或者你的网络出现问题，你可以把参数中的＂超时返回＂的值设置长一些。";
    RecordingServer silent(nullptr, true);
    Text url = silent.Address("/never");
    Text raw = "untouched", cookies = "untouched";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WebAccessTimed(url, {}, {}, {}, {}, {}, 1, &raw, BodyConversion::Utf8ToGbk, &cookies), message);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "the wait must end";
    EXPECT_EQ(raw, "untouched");
    EXPECT_EQ(cookies, "untouched");

    // A limit of 0 is always reached, however quick the answer.
    RecordingServer quick(Ok);
    Text quickUrl = quick.Address("/q");
    EXPECT_EQ(WebAccessTimed(quickUrl, {}, {}, {}, {}, {}, 0), message);
}

TEST(WebAccess, BadAddressesGiveEmptyResults) {
    RecordingServer server(Ok);
    for (const char* blank : {"", "   "}) {
        Text url = blank;
        Text raw = "untouched";
        EXPECT_EQ(WebAccessTimed(url, {}, {}, {}, {}, {}, {}, &raw), "");
        EXPECT_EQ(url, blank);
        EXPECT_EQ(raw, "untouched");
    }
    // No host to connect to: nothing that passes for headers or cookies.
    Text noHost = "http:///x";
    Text raw = "untouched", cookies = "untouched";
    EXPECT_EQ(WebAccessTimed(noHost, {}, {}, {}, {}, Text("c=1"), 10, &raw, {}, &cookies), "");
    EXPECT_EQ(raw, "");
    EXPECT_EQ(cookies, "");

    for (const std::string& address : {std::string(""), std::string("http://"), std::string("http://:80/"),
                                       server.HostPort() + "/noscheme", std::string("ftp://127.0.0.1/x"),
                                       std::string("not an address at all")})
        EXPECT_EQ(PlainPageFetch(address), "") << address;
    for (const char* address : {"", "http://", "http://:80/", " http:///x "}) {
        Text url = address;
        EXPECT_EQ(WebAccessSync(url), "") << address;
    }
    EXPECT_TRUE(server.Requests().empty());
}

TEST(WebAccess, NobodyListeningGivesEmptyBody) {
    std::string address;
    {
        RecordingServer gone(Ok);
        address = gone.Address("/x");
    }
    Text url = address;
    Text raw;
    EXPECT_EQ(WebAccessTimed(url, {}, {}, {}, {}, {}, 30, &raw), "");
#ifdef _WIN32
    // Wine's client answers the header query of a request that never reached
    // a server with an empty header block instead of failing.
    EXPECT_TRUE(raw == std::string(2048, ' ') || raw == "\r\n") << raw;
#else
    EXPECT_EQ(raw, std::string(2048, ' '));
#endif
    Text syncUrl = address;
    EXPECT_EQ(WebAccessSync(syncUrl), "");
    EXPECT_EQ(PlainPageFetch(address), "");
}

TEST(WebAccess, HugeRepliesDoNotBreakAnything) {
    const std::string big = Pattern(8 << 20);
    RecordingServer server([&](const std::string& request) {
        if (RequestTarget(request) == "/body") return HttpReply("HTTP/1.1 200 OK", {}, big);
        return HttpReply("HTTP/1.1 200 OK", {"X-Huge: " + std::string(400000, 'h')}, "after");
    });
    Text url = server.Address("/body");
    EXPECT_EQ(WebAccessTimed(url).size(), big.size());
    EXPECT_EQ(PlainPageFetch(server.Address("/body")).size(), big.size());
    Text headersUrl = server.Address("/headers");
    Text raw;
    WebAccessTimed(headersUrl, {}, {}, {}, {}, {}, 30, &raw);
    EXPECT_EQ(raw, std::string(2048, ' '));
    PlainPageFetch(server.Address("/headers"));
}

TEST(WebAccess, ResultTypeConvertsTheBody) {
    RecordingServer server([](const std::string& request) {
        if (RequestTarget(request) == "/utf8") return HttpReply("HTTP/1.1 200 OK", {}, "\xE4\xB8\xAD\xE6\x96\x87");
        return HttpReply("HTTP/1.1 200 OK", {}, std::string("ab\0cd", 5));
    });
    Text url = server.Address("/utf8");
    EXPECT_EQ(WebAccessTimed(url, {}, {}, {}, {}, {}, {}, nullptr, BodyConversion::Utf8ToGbk), "中文");
    Text syncUrl = server.Address("/utf8");
    EXPECT_EQ(WebAccessSync(syncUrl, {}, {}, nullptr, {}, {}, BodyConversion::Utf8ToGbk), "中文");
    Text nulUrl = server.Address("/nul");
    EXPECT_EQ(WebAccessTimed(nulUrl), std::string("ab\0cd", 5));
    EXPECT_EQ(WebAccessTimed(nulUrl, {}, {}, {}, {}, {}, {}, nullptr, BodyConversion::Utf8ToGbk), "ab");
}

TEST(WebAccess, ProxyGetsTheWholeAddress) {
    RecordingServer proxy(Ok);
    testing::ExpireLoopbackCookies();
    Text url = "http://127.0.0.1:9/via";
    EXPECT_EQ(WebAccessTimed(url, {}, Text(proxy.HostPort())), "ok");
    EXPECT_EQ(proxy.LastRequest(),
              "GET http://127.0.0.1:9/via HTTP/1.1\r\nHost: 127.0.0.1:9\r\n" + kLongAgent + "\r\n" + kBrowserAccept +
                  "\r\nReferer: http://127.0.0.1:9/via\r\nAccept-Language: zh-cn\r\n\r\n");
    Text syncUrl = "http://127.0.0.1:9/sync";
    EXPECT_EQ(WebAccessSync(syncUrl, {}, Text(proxy.HostPort())), "ok");
    EXPECT_EQ(RequestTarget(proxy.LastRequest()), "http://127.0.0.1:9/sync");
}

}  // namespace
}  // namespace lunvexa
