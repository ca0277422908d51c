#include "net/web_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "net/internet_client.h"
#include "net/plain_page_fetch_within.h"
#include "testing/http_test_support.h"

namespace lunvexa {
namespace {

using namespace std::chrono_literals;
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
         [](auto& s) { WebAccessTimed({.address = s.Address("/a?x=1")}); },
         [](auto& s) {
             return Form(s, "GET /a?x=1 HTTP/1.1",
                         {kLongAgent, kBrowserAccept, "Referer: " + s.Address("/a?x=1"),
                          "Accept-Language: zh-cn"});
         }},
        {"timed POST of a form",
         [](auto& s) {
             WebAccessTimed(
                 {.address = s.Address("/post"), .verb = HttpVerb::Post, .body = "a=1&b=2"});
         },
         [](auto& s) {
             return Form(s, "POST /post HTTP/1.1",
                         {kLongAgent, kBrowserAccept, "Referer: " + s.Address("/post"),
                          "Accept-Language: zh-cn",
                          "Content-Type: application/x-www-form-urlencoded", "Content-Length: 7"},
                         "a=1&b=2");
         }},
        {"timed POST without a body",
         [](auto& s) { WebAccessTimed({.address = s.Address("/post"), .verb = HttpVerb::Post}); },
         [](auto& s) {
             return Form(s, "POST /post HTTP/1.1",
                         {"Content-Length: 0", kLongAgent, kBrowserAccept,
                          "Referer: " + s.Address("/post"), "Accept-Language: zh-cn"});
         }},
        {"timed POST with the caller's Content-Type",
         [](auto& s) {
             WebAccessTimed({.address = s.Address("/post"),
                             .verb = HttpVerb::Post,
                             .headers = "Content-Type: text/plain\r\n",
                             .body = "hello"});
         },
         [](auto& s) {
             return Form(
                 s, "POST /post HTTP/1.1",
                 {kLongAgent, "Content-Type: text/plain", kBrowserAccept,
                  "Referer: " + s.Address("/post"), "Accept-Language: zh-cn", "Content-Length: 5"},
                 "hello");
         }},
        {"timed GET with a cookie text",
         [](auto& s) { WebAccessTimed({.address = s.Address("/c"), .cookies = "sid=9; lang=zh"}); },
         [](auto& s) {
             return Form(s, "GET /c HTTP/1.1",
                         {kLongAgent, kBrowserAccept, "Referer: " + s.Address("/c"),
                          "Accept-Language: zh-cn", "Cookie: sid=9; lang=zh"});
         }},
        {"timed GET with the caller's agent, referer and an Accept-Encoding line",
         [](auto& s) {
             WebAccessTimed({.address = s.Address("/h"),
                             .headers = "User-Agent:  Probe/2 \r\nReferer: "
                                        "http://elsewhere/\r\nAccept-Encoding: identity\r\n"});
         },
         [](auto& s) {
             return Form(s, "GET /h HTTP/1.1",
                         {"User-Agent: Probe/2", "Referer: http://elsewhere/",
                          "Accept-Encoding: identity", "Accept-Language: zh-cn"});
         }},
        {"timed GET with the RefererNo marker",
         [](auto& s) {
             WebAccessTimed({.address = s.Address("/m"), .headers = "X-Mark: 1RefererNo\r\n"});
         },
         [](auto& s) {
             return Form(s, "GET /m HTTP/1.1",
                         {kLongAgent, "X-Mark: 1", kBrowserAccept, "Accept-Language: zh-cn"});
         }},
        {"synchronous GET with every default",
         [](auto& s) { WebAccessSync({.address = s.Address("/s")}); },
         [](auto& s) {
             return Form(s, "GET /s HTTP/1.1",
                         {kShortAgent, kBrowserAccept, "Referer: " + s.Address("/s"),
                          "Accept-Language: zh-cn"});
         }},
        {"synchronous GET with cookies",
         [](auto& s) { WebAccessSync({.address = s.Address("/s"), .cookies = "k=v"}); },
         [](auto& s) {
             return Form(s, "GET /s HTTP/1.1",
                         {kShortAgent, kBrowserAccept, "Referer: " + s.Address("/s"),
                          "Accept-Language: zh-cn", "Cookie: k=v"});
         }},
        // The completed text carries Content-Length twice; the client keeps
        // only the last line of a name.
        {"synchronous POST whose caller headers carry a Content-Length",
         [](auto& s) {
             WebAccessSync({.address = s.Address("/sp"),
                            .verb = HttpVerb::Post,
                            .headers = "Content-Length: 3\r\n",
                            .body = "x=1"});
         },
         [](auto& s) {
             return Form(s, "POST /sp HTTP/1.1",
                         {kShortAgent, kBrowserAccept, "Referer: " + s.Address("/sp"),
                          "Accept-Language: zh-cn",
                          "Content-Type: application/x-www-form-urlencoded", "Content-Length: 3"},
                         "x=1");
         }},
        {"synchronous POST without a body",
         [](auto& s) { WebAccessSync({.address = s.Address("/sp"), .verb = HttpVerb::Post}); },
         [](auto& s) {
             return Form(s, "POST /sp HTTP/1.1",
                         {"Content-Length: 0", kShortAgent, kBrowserAccept,
                          "Referer: " + s.Address("/sp"), "Accept-Language: zh-cn"});
         }},
        {"plain fetch, fragment dropped",
         [](auto& s) { PlainPageFetch(s.Address("/page?q=1#frag")); },
         [](auto& s) {
             return Form(s, "GET /page?q=1 HTTP/1.0", {kShortAgent, "Accept: */*"});
         }},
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
    const std::string smuggled =
        "?x=1 HTTP/1.1\r\nX-Evil: 1\r\nContent-Length: 0\r\n\r\nGET /evil?z=";
    const std::vector<std::pair<const char*, std::function<Bytes(const RecordingServer&)>>> cases =
        {
            {"timed access to an address carrying a request",
             [&](auto& s) {
                 return WebAccessTimed({.address = s.Address("/a" + smuggled)}, {.timeLimit = 10s})
                     .body;
             }},
            {"timed POST to an address carrying a request",
             [&](auto& s) {
                 return WebAccessTimed({.address = s.Address("/a" + smuggled),
                                        .verb = HttpVerb::Post,
                                        .body = "a=1"},
                                       {.timeLimit = 10s})
                     .body;
             }},
            {"timed access with a cookie text carrying a line",
             [](auto& s) {
                 return WebAccessTimed({.address = s.Address("/c"), .cookies = "a=1\r\nX-Evil: 1"},
                                       {.timeLimit = 10s})
                     .body;
             }},
            {"timed access with header text holding a bare line feed",
             [](auto& s) {
                 return WebAccessTimed(
                            {.address = s.Address("/h"), .headers = "X: 1\nX-Evil: 1\r\n"},
                            {.timeLimit = 10s})
                     .body;
             }},
            {"timed access with an agent holding a bare carriage return",
             [](auto& s) {
                 return WebAccessTimed(
                            {.address = s.Address("/u"), .headers = "User-Agent: A\rX-Evil: 1\r\n"},
                            {.timeLimit = 10s})
                     .body;
             }},
            {"synchronous access to an address carrying a request",
             [&](auto& s) { return WebAccessSync({.address = s.Address("/s" + smuggled)}).body; }},
            {"synchronous access with cookies carrying a line",
             [](auto& s) {
                 return WebAccessSync({.address = s.Address("/s"), .cookies = "k=v\nX-Evil: 1"})
                     .body;
             }},
            {"synchronous access with header text holding a bare carriage return",
             [](auto& s) {
                 return WebAccessSync(
                            {.address = s.Address("/s"), .headers = "X: 1\rX-Evil: 1\r\n"})
                     .body;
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
    const WebReply reply = WebAccessSync({.address = "  " + server.Address("/w").substr(7) + " ",
                                          .verb = HttpVerb::Post,
                                          .headers = "Content-Length: 3\r\n",
                                          .body = "x=1",
                                          .cookies = "a=b"});
    EXPECT_EQ(reply.address, server.Address("/w"));
    EXPECT_EQ(
        reply.sentHeaders,
        "Content-Length: 3\r\n" + kBrowserAccept + "\r\nReferer: " + server.Address("/w") +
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
        EXPECT_EQ(WebAccessTimed({.address = c.given}, {.timeLimit = 5s}).address, c.requested);
    }
    EXPECT_EQ(RequestTarget(server.Requests().at(0)), "/x");
}

TEST(WebAccess, BodiesOfEveryLengthArriveWhole) {
    const std::size_t sizes[] = {0, 99, 102400, 300000};
    RecordingServer server([](const std::string& request) {
        const std::string target = RequestTarget(request);
        if (target == "/chunked")
            return Reply{
                "HTTP/1.1 200 OK\r\nTransfer-Encoding: "
                "chunked\r\n\r\n3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n"};
        return HttpReply("HTTP/1.1 200 OK", {}, Pattern(std::stoul(target.substr(1))));
    });
    for (std::size_t size : sizes) {
        std::string path = "/";
        path += std::to_string(size);
        EXPECT_EQ(WebAccessTimed({.address = server.Address(path)}).body, Pattern(size)) << size;
        EXPECT_EQ(WebAccessSync({.address = server.Address(path)}).body, Pattern(size)) << size;
        EXPECT_EQ(PlainPageFetch(server.Address(path)), Pattern(size)) << size;
    }
    EXPECT_EQ(WebAccessTimed({.address = server.Address("/chunked")}).body, "abcdefg");
    EXPECT_EQ(FetchPageText(server.Address("/chunked")), "abcdefg");
    EXPECT_EQ(PlainPageFetch(server.Address("/chunked")), "abcdefg");
}

TEST(WebAccess, BodyCutOffByADroppedConnectionIsKeptAsFarAsItCame) {
    RecordingServer server([](const std::string&) {
        return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + Pattern(400),
                     Reply::After::Close};
    });
    EXPECT_EQ(WebAccessTimed({.address = server.Address("/cut")}).body, Pattern(400));
    EXPECT_EQ(WebAccessSync({.address = server.Address("/cut")}).body, Pattern(400));
    EXPECT_EQ(PlainPageFetch(server.Address("/cut")), Pattern(400));
}

TEST(WebAccess, RawHeadersOfTheFinalResponse) {
    const std::string fits(
        2047 - std::string("HTTP/1.1 200 OK\r\nX: \r\nContent-Length: 0\r\n\r\n").size(), 'f');
    const std::string overflows = fits + "f";
    RecordingServer server([&](const std::string& request) {
        const std::string target = RequestTarget(request);
        if (target == "/plain")
            return Reply{"HTTP/1.1 200 OK\r\nX-A:  1 \r\nX-Empty:\r\nContent-Length: 2\r\n\r\nok"};
        if (target == "/fits") return HttpReply("HTTP/1.1 200 OK", {"X: " + fits}, "");
        return HttpReply("HTTP/1.1 200 OK",
                         {"Set-Cookie: big=1; path=/big", "X: " + overflows.substr(29)}, "");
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
        const WebReply timed = WebAccessTimed({.address = server.Address(c.path)});
        EXPECT_EQ(timed.rawHeaders, c.raw) << c.path;
        EXPECT_EQ(timed.cookies, c.cookies) << c.path;
        EXPECT_EQ(WebAccessSync({.address = server.Address(c.path)}).rawHeaders, c.raw) << c.path;
    }
}

TEST(WebAccess, CookiesAreCapturedStoredAndSentAgain) {
    RecordingServer server([](const std::string& request) {
        const std::string target = RequestTarget(request);
        if (target == "/jar/set")
            return HttpReply("HTTP/1.1 200 OK",
                             {"Set-Cookie: a=1; path=/jar", "Set-Cookie: b=2; Path=/jar; HttpOnly"},
                             "set");
        if (target == "/mix/plain")
            return HttpReply("HTTP/1.1 200 OK", {"Set-Cookie: p=7; path=/mix"}, "plain");
        return Ok(request);
    });
    const WebReply set = WebAccessTimed({.address = server.Address("/jar/set")});
    EXPECT_EQ(set.body, "set");
    EXPECT_EQ(set.cookies, "a=1;b=2;");

    // Every operation shares one store.
    WebAccessTimed({.address = server.Address("/jar/timed")});
    EXPECT_EQ(CookiesSent(server.LastRequest()), (std::vector<std::string>{"a=1", "b=2"}))
        << server.LastRequest();
    WebAccessSync({.address = server.Address("/jar/sync")});
    EXPECT_EQ(CookiesSent(server.LastRequest()), (std::vector<std::string>{"a=1", "b=2"}))
        << server.LastRequest();
    PlainPageFetch(server.Address("/jar/plain"));
    EXPECT_EQ(CookiesSent(server.LastRequest()), (std::vector<std::string>{"a=1", "b=2"}))
        << server.LastRequest();

    // A page the plain fetch loads sets what the timed access sends next.
    PlainPageFetch(server.Address("/mix/plain"));
    WebAccessTimed({.address = server.Address("/mix/next")});
    EXPECT_EQ(CookiesSent(server.LastRequest()), (std::vector<std::string>{"p=7"}))
        << server.LastRequest();

    // With a cookie text given, only that text goes out.
    WebAccessTimed({.address = server.Address("/jar/own"), .cookies = "mine=1"});
    EXPECT_EQ(CookiesSent(server.LastRequest()), (std::vector<std::string>{"mine=1"}))
        << server.LastRequest();
}

TEST(WebAccess, CookieTextGivenKeepsTheLibraryFromStoringButTheCaptureStillStores) {
    RecordingServer server([](const std::string& request) {
        if (RequestTarget(request) == "/own/set")
            return HttpReply("HTTP/1.1 200 OK", {"Set-Cookie: q=5; path=/own"}, "");
        return Ok(request);
    });
    EXPECT_EQ(WebAccessTimed({.address = server.Address("/own/set"), .cookies = "given=1"}).cookies,
              "q=5;");
    WebAccessTimed({.address = server.Address("/own/next")});
    EXPECT_EQ(CookiesSent(server.LastRequest()), (std::vector<std::string>{"q=5"}))
        << server.LastRequest();
}

TEST(WebAccess, CookieStoredByHandGoesToItsHostAndPath) {
    RecordingServer server(Ok);
    ASSERT_TRUE(SetStoredCookie("http://127.0.0.1", "hand", "made; path=/hand"));
    WebAccessTimed({.address = server.Address("/hand/x")});
    EXPECT_EQ(CookiesSent(server.LastRequest()), (std::vector<std::string>{"hand=made"}))
        << server.LastRequest();
    WebAccessTimed({.address = server.Address("/elsewhere")});
    EXPECT_EQ(CookiesSent(server.LastRequest()), std::vector<std::string>{})
        << server.LastRequest();
}

// What the store would send is what can be read back from it.
TEST(WebAccess, StoredCookieReadBackForAnAddress) {
    RecordingServer server([](const std::string&) {
        return HttpReply("HTTP/1.1 200 OK",
                         {"Set-Cookie: readback=v%2B1; expires=Fri, 01 Jan 2038 00:00:00 GMT; "
                          "path=/share"},
                         "");
    });
    WebAccessTimed({.address = server.Address("/share/verify")});
    EXPECT_EQ(StoredCookieValue(server.Address("/share/list?x=1"), "readback"), "v%2B1");
    EXPECT_EQ(StoredCookieValue(server.Address("/other"), "readback"), std::nullopt);
    EXPECT_EQ(StoredCookieValue(server.Address("/share"), "absent"), std::nullopt);
}

TEST(WebAccess, RedirectsAreFollowedUnlessForbidden) {
    RecordingServer server([](const std::string& request) {
        if (RequestTarget(request) == "/from")
            return HttpReply("HTTP/1.1 302 Found", {"Location: /to"}, "moved");
        return HttpReply("HTTP/1.1 200 OK", {}, "arrived");
    });
    const WebRequest from{.address = server.Address("/from")};
    const WebReply followed = WebAccessTimed(from);
    EXPECT_EQ(followed.body, "arrived");
    EXPECT_EQ(followed.rawHeaders, "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n");
    const WebReply stopped = WebAccessTimed(from, {.followRedirects = false});
    EXPECT_EQ(stopped.body, "moved");
    EXPECT_EQ(stopped.rawHeaders,
              "HTTP/1.1 302 Found\r\nLocation: /to\r\nContent-Length: 5\r\n\r\n");
    EXPECT_EQ(WebAccessSync(from).body, "arrived");
    EXPECT_EQ(PlainPageFetch(server.Address("/from")), "arrived");
}

// A server that answers every request with a redirect to itself would keep
// a client asking for ever: each operation follows ten and then ends.
TEST(WebAccess, ARedirectLoopEndsAfterTheMostThatAreFollowed) {
    RecordingServer server([](const std::string&) {
        return HttpReply("HTTP/1.1 302 Found", {"Location: /loop"}, "");
    });
    const Text address = server.Address("/loop");
    const std::vector<std::pair<const char*, std::function<WebStatus()>>> operations = {
        {"timed", [&] { return WebAccessTimed({.address = address}).status; }},
        {"sync", [&] { return WebAccessSync({.address = address}).status; }},
        {"plain",
         [&] {
             WebStatus status;
             PlainPageFetchWithin(address, kPlainFetchLimit, status);
             return status;
         }},
    };
    for (const auto& [name, run] : operations) {
        const std::size_t before = server.Requests().size();
        const WebStatus status = run();
        EXPECT_EQ(status.step, WebStep::Redirect) << name << ": " << StepName(status.step);
        EXPECT_EQ(server.Requests().size() - before, 11u) << name;
    }
}

// A 303 after a POST goes on as a GET without the body and its lines; the
// caller's cookie goes along to its own origin only.
TEST(WebAccess, APostRedirectedBy303GoesOnAsAGet) {
    RecordingServer other(Ok);
    RecordingServer server([&](const std::string& request) {
        if (RequestTarget(request) == "/form")
            return HttpReply("HTTP/1.1 303 See Other", {"Location: /done"}, "");
        if (RequestTarget(request) == "/away")
            return HttpReply("HTTP/1.1 302 Found", {"Location: " + other.Address("/there")}, "");
        return HttpReply("HTTP/1.1 200 OK", {}, "done");
    });
    const WebReply reply = WebAccessTimed({.address = server.Address("/form"),
                                           .verb = HttpVerb::Post,
                                           .body = "x=1",
                                           .cookies = "c=1"});
    EXPECT_EQ(reply.body, "done");
    const std::string done = server.LastRequest();
    EXPECT_EQ(done.substr(0, 20), "GET /done HTTP/1.1\r\n") << done;
    EXPECT_TRUE(HasLine(done, "Cookie: c=1")) << done;
    EXPECT_EQ(done.find("Content-Length"), std::string::npos) << done;
    EXPECT_EQ(done.find("Content-Type"), std::string::npos) << done;
    EXPECT_TRUE(done.ends_with("\r\n\r\n")) << done;

    WebAccessTimed({.address = server.Address("/away"), .cookies = "c=1"});
    ASSERT_EQ(other.Requests().size(), 1u);
    EXPECT_EQ(other.LastRequest().find("c=1"), std::string::npos) << other.LastRequest();
}

TEST(WebAccess, RedirectToHttpsIsFollowed) {
    RecordingServer secure(nullptr, true);
    RecordingServer server([&](const std::string&) {
        return HttpReply("HTTP/1.1 302 Found",
                         {"Location: https://" + secure.HostPort() + "/secure"}, "");
    });
    WebAccessTimed({.address = server.Address("/plain")}, {.timeLimit = 1s});
    for (int wait = 0; wait < 100 && secure.Requests().empty(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(secure.Requests().empty());
    EXPECT_EQ(secure.Requests()[0].substr(0, 2), "\x16\x03") << "a TLS handshake";
}

// The scheme at the front of the address decides TLS, and an https address
// keeps its own port: the first bytes at that port are a TLS handshake for
// https and a plain request for http, whatever the rest of the address says.
TEST(WebAccess, TheAddressesSchemeAndPortDecideTls) {
    const auto firstBytes = [](const std::function<void(const std::string&)>& send) {
        RecordingServer silent(nullptr, true);
        send(silent.HostPort());
        for (int wait = 0; wait < 100 && silent.Requests().empty(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return silent.Requests().empty() ? std::string("nothing") : silent.Requests()[0];
    };
    const std::string handshake = "\x16\x03";
    EXPECT_EQ(firstBytes([](const std::string& at) {
                  WebAccessTimed({.address = "https://" + at + "/s/1x"}, {.timeLimit = 1s});
              }).substr(0, 2),
              handshake);
    EXPECT_EQ(firstBytes([](const std::string& at) {
                  WebAccessTimed({.address = "https://" + at + "/s/1x", .cookies = "BDCLND=1;"},
                                 {.timeLimit = 1s, .followRedirects = false});
              }).substr(0, 2),
              handshake);
    EXPECT_EQ(firstBytes([](const std::string& at) {
                  WebAccessSync({.address = "https://" + at + "/p"}, {.timeLimit = 1s});
              }).substr(0, 2),
              handshake);
    EXPECT_EQ(firstBytes([](const std::string& at) {
                  WebAccessTimed({.address = "http://" + at + "/?next=https://other/"},
                                 {.timeLimit = 1s});
              }).substr(0, 20),
              "GET /?next=https://o");
}

TEST(WebAccess, TimeLimitGivesTheMessageAndLeavesTheOutputs) {
    const Bytes message =
        "超时返回，指定网站不能访问，或者你的网络出现问题，你可以把参数中的＂超时返回＂的值设置长一"
        "些。";
    RecordingServer silent(nullptr, true);
    const auto start = std::chrono::steady_clock::now();
    const WebReply reply =
        WebAccessTimed({.address = silent.Address("/never")},
                       {.timeLimit = 1s, .conversion = BodyConversion::Utf8ToGbk});
    EXPECT_EQ(reply.body, message);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20))
        << "the wait must end";
    EXPECT_EQ(reply.rawHeaders, std::nullopt);
    EXPECT_EQ(reply.cookies, std::nullopt);

    // A limit of 0 is always reached, however quick the answer.
    RecordingServer quick(Ok);
    EXPECT_EQ(WebAccessTimed({.address = quick.Address("/q")}, {.timeLimit = 0s}).body, message);
}

TEST(WebAccess, BadAddressesGiveEmptyResults) {
    RecordingServer server(Ok);
    for (const char* blank : {"", "   "}) {
        const WebReply reply = WebAccessTimed({.address = blank});
        EXPECT_EQ(reply.body, "");
        EXPECT_EQ(reply.address, blank);
        EXPECT_EQ(reply.rawHeaders, std::nullopt);
    }
    // No host to connect to: nothing that passes for headers or cookies.
    const WebReply noHost =
        WebAccessTimed({.address = "http:///x", .cookies = "c=1"}, {.timeLimit = 10s});
    EXPECT_EQ(noHost.body, "");
    EXPECT_EQ(noHost.rawHeaders, "");
    EXPECT_EQ(noHost.cookies, "");

    for (const std::string& address :
         {std::string(""), std::string("http://"), std::string("http://:80/"),
          server.HostPort() + "/noscheme", std::string("ftp://127.0.0.1/x"),
          std::string("not an address at all")})
        EXPECT_EQ(PlainPageFetch(address), "") << address;
    for (const char* address : {"", "http://", "http://:80/", " http:///x "}) {
        EXPECT_EQ(WebAccessSync({.address = address}).body, "") << address;
    }
    EXPECT_TRUE(server.Requests().empty());
}

TEST(WebAccess, NobodyListeningGivesEmptyBody) {
    std::string address;
    {
        RecordingServer gone(Ok);
        address = gone.Address("/x");
    }
    const WebReply reply = WebAccessTimed({.address = address}, {.timeLimit = 30s});
    EXPECT_EQ(reply.body, "");
    const Text raw = reply.rawHeaders.value_or("absent");
#ifdef _WIN32
    // Wine's client answers the header query of a request that never reached
    // a server with an empty header block instead of failing.
    EXPECT_TRUE(raw == std::string(2048, ' ') || raw == "\r\n") << raw;
#else
    EXPECT_EQ(raw, std::string(2048, ' '));
#endif
    EXPECT_EQ(WebAccessSync({.address = address}).body, "");
    EXPECT_EQ(PlainPageFetch(address), "");
}

TEST(WebAccess, HugeRepliesDoNotBreakAnything) {
    const std::string big = Pattern(8 << 20);
    RecordingServer server([&](const std::string& request) {
        if (RequestTarget(request) == "/body") return HttpReply("HTTP/1.1 200 OK", {}, big);
        return HttpReply("HTTP/1.1 200 OK", {"X-Huge: " + std::string(400000, 'h')}, "after");
    });
    EXPECT_EQ(WebAccessTimed({.address = server.Address("/body")}).body.size(), big.size());
    EXPECT_EQ(PlainPageFetch(server.Address("/body")).size(), big.size());
    EXPECT_EQ(
        WebAccessTimed({.address = server.Address("/headers")}, {.timeLimit = 30s}).rawHeaders,
        std::string(2048, ' '));
    PlainPageFetch(server.Address("/headers"));
}

TEST(WebAccess, ResultTypeConvertsTheBody) {
    RecordingServer server([](const std::string& request) {
        if (RequestTarget(request) == "/utf8")
            return HttpReply("HTTP/1.1 200 OK", {}, "\xE4\xB8\xAD\xE6\x96\x87");
        return HttpReply("HTTP/1.1 200 OK", {}, std::string("ab\0cd", 5));
    });
    const WebRequest utf8{.address = server.Address("/utf8")};
    EXPECT_EQ(WebAccessTimed(utf8, {.conversion = BodyConversion::Utf8ToGbk}).body, "中文");
    EXPECT_EQ(WebAccessSync(utf8, {.conversion = BodyConversion::Utf8ToGbk}).body, "中文");
    const WebRequest nul{.address = server.Address("/nul")};
    EXPECT_EQ(WebAccessTimed(nul).body, std::string("ab\0cd", 5));
    EXPECT_EQ(WebAccessTimed(nul, {.conversion = BodyConversion::Utf8ToGbk}).body, "ab");
}

TEST(WebAccess, ProxyGetsTheWholeAddress) {
    RecordingServer proxy(Ok);
    testing::ExpireLoopbackCookies();
    EXPECT_EQ(WebAccessTimed({.address = "http://127.0.0.1:9/via", .proxy = proxy.HostPort()}).body,
              "ok");
    EXPECT_EQ(proxy.LastRequest(),
              "GET http://127.0.0.1:9/via HTTP/1.1\r\nHost: 127.0.0.1:9\r\n" + kLongAgent + "\r\n" +
                  kBrowserAccept +
                  "\r\nReferer: http://127.0.0.1:9/via\r\nAccept-Language: zh-cn\r\n\r\n");
    EXPECT_EQ(WebAccessSync({.address = "http://127.0.0.1:9/sync", .proxy = proxy.HostPort()}).body,
              "ok");
    EXPECT_EQ(RequestTarget(proxy.LastRequest()), "http://127.0.0.1:9/sync");
}

}  // namespace
}  // namespace lunvexa
