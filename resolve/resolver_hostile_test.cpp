// The resolver against a recording server that stands in for every host of
// the service and answers with what a hostile page or reply could hold:
// nothing of a value that could change a request's meaning reaches the wire.
#include <gtest/gtest.h>

#include <cstdlib>

#include "testing/http_test_support.h"
#include "resolve/no_redirect_request.h"
#include "resolve/resolver.h"
#include "testing/environment_variable.h"

namespace lunvexa {
namespace {

using testing::HttpReply;
using testing::RecordingServer;
using testing::Reply;
using testing::RequestTarget;

struct Service {
    std::string sign = "3f9ac1";
    std::string timestamp = "1400000000";
    std::string appId = "250528";
    std::string shareid = "3829";
    std::string fsId = "7855";
    std::string uk = "1099";
    std::string dlinkTail = R"(\/file\/ab?fid=1&sign=x%2B)";  // after the host, as the reply escapes it
    std::string location = "http://real.example/f/ab?x=%20&y=1#z";

    std::string Page() const {
        return R"(<script>var data = {"sign":")" + sign + R"(","timestamp":)" + timestamp + R"(,"shareid":)" +
               shareid + R"(,"uk":)" + uk + R"(,"file_list":{"list":[{"fs_id":)" + fsId + R"(,"app_id":")" +
               appId + R"(","size":1}]}};</script>)";
    }
};

// Each request's first line, in the order they arrived.
std::vector<std::string> RequestLines(const RecordingServer& server) {
    std::vector<std::string> lines;
    for (const std::string& request : server.Requests()) lines.push_back(request.substr(0, request.find("\r\n")));
    return lines;
}

struct HostileCase {
    const char* what;
    Service service;
    bool resolves;
    // The requests that go out: 1 the page alone, 3 up to the cookie, 4 all.
    std::size_t requests;
};

Service With(void (*change)(Service&)) {
    Service s;
    change(s);
    return s;
}

TEST(ResolverAgainstHostileReplies, OnlyPlainValuesReachTheWire) {
    const HostileCase cases[] = {
        {"every value plain", Service{}, true, 4},
        {"a sign carrying a second request",
         With([](Service& s) { s.sign = "x HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\nGET /api/evil?z="; }),
         false, 1},
        {"a sign with a blank", With([](Service& s) { s.sign = "a b"; }), false, 1},
        {"a sign with a bare line feed", With([](Service& s) { s.sign = "a\nX-Evil: 1"; }), false, 1},
        {"a sign with a percent", With([](Service& s) { s.sign = "a%0d%0a"; }), false, 1},
        {"an app_id with another key", With([](Service& s) { s.appId = "1&web=2"; }), false, 1},
        {"an app_id with a hash", With([](Service& s) { s.appId = "1#"; }), false, 1},
        {"a timestamp that is no number", With([](Service& s) { s.timestamp = "14e8"; }), false, 1},
        {"a shareid with a line break", With([](Service& s) { s.shareid = "1\r\nX: 2"; }), false, 1},
        {"an fs_id with a closing bracket", With([](Service& s) { s.fsId = "7855]"; }), false, 1},
        {"a uk in quotes", With([](Service& s) { s.uk = "\"1099\""; }), false, 1},
        {"a dlink carrying header lines",
         With([](Service& s) { s.dlinkTail = "\\/file\\/ab\r\nX-Evil: 1\r\nCookie: stolen=1"; }), false, 3},
        {"a dlink with a blank", With([](Service& s) { s.dlinkTail = "\\/file\\/a b"; }), false, 3},
        {"a dlink with a control byte", With([](Service& s) { s.dlinkTail = "\\/file\\/a\tb"; }), false, 3},
        {"a location with a bare carriage return",
         With([](Service& s) { s.location = "http://real.example/f\rSet-Cookie: x=1"; }), false, 4},
        {"a location with a blank", With([](Service& s) { s.location = "http://real.example/f g"; }), false, 4},
        {"a location with a backslash", With([](Service& s) { s.location = "http://real.example\\f"; }), false, 4},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Service& s = c.service;
        std::string host;
        RecordingServer server([&](const std::string& request) -> Reply {
            const std::string target = RequestTarget(request);
            if (target.rfind("/s/", 0) == 0) return HttpReply("HTTP/1.1 200 OK", {}, s.Page());
            if (target.rfind("/api/sharedownload", 0) == 0)
                return HttpReply("HTTP/1.1 200 OK", {},
                                 R"({"errno":0,"list":[{"dlink":"http:\/\/)" + host + s.dlinkTail + R"("}]})");
            if (target.rfind("/rest/2.0/pcs/file", 0) == 0)
                return HttpReply("HTTP/1.1 200 OK", {"Set-Cookie: pcsett=abc-1; path=/"}, "");
            if (target.rfind("/file/", 0) == 0)
                return HttpReply("HTTP/1.1 302 Found", {"Location: " + s.location}, "");
            return HttpReply("HTTP/1.1 404 Not Found", {}, "");
        });
        host = server.HostPort();
        testing::SetVariable("LUNVEXA_WEB_HOST", host);
        testing::SetVariable("LUNVEXA_STORAGE_HOST", host);

        const Text result = ResolveShareLink(server.Address("/s/1LnvxDemo"));
        EXPECT_EQ(result, c.resolves ? s.location : "");

        const std::string query = "sign=" + s.sign + "&timestamp=" + s.timestamp +
                                  "&bdstoken=&channel=chunlei&clienttype=0&web=1&app_id=" + s.appId;
        const std::vector<std::string> all = {
            "GET /s/1LnvxDemo HTTP/1.0",
            "POST /api/sharedownload?" + query + " HTTP/1.1",
            "GET /rest/2.0/pcs/file?method=plantcookie&type=ett HTTP/1.1",
            "GET /file/ab?fid=1&sign=x%2B HTTP/1.1",
        };
        EXPECT_EQ(RequestLines(server), std::vector<std::string>(all.begin(), all.begin() + c.requests));
        for (const std::string& request : server.Requests()) {
            EXPECT_EQ(request.find("evil"), std::string::npos) << request;
            EXPECT_EQ(request.find("Evil"), std::string::npos) << request;
            EXPECT_EQ(request.find("stolen"), std::string::npos) << request;
        }
    }
}

TEST(ResolverAgainstHostileReplies, TheFinalRequestRefusesValuesThatWouldBreakALine) {
    RecordingServer server([](const std::string&) {
        return HttpReply("HTTP/1.1 302 Found", {"Location: http://real.example/f"}, "");
    });
    const Text url = server.Address("/file/ab");
    const struct {
        Text cookie, referer;
    } cases[] = {
        {"pcsett=1;\r\nX-Evil: 1", url},
        {"pcsett=1;\nX-Evil: 1", url},
        {"pcsett=1;", url + "\rX-Evil: 1"},
        {Text("pcsett=1;\0X-Evil: 1", 20), url},
    };
    for (const auto& c : cases) EXPECT_EQ(NoRedirectLocation(url, c.cookie, c.referer), "") << c.cookie << c.referer;
    EXPECT_EQ(NoRedirectLocation(url + "\r\nX-Evil: 1", "a=1", url), "");
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(NoRedirectLocation(url, "pcsett=1;", url), "http://real.example/f");
}

// A page without the data still posts its empty keys and asks for the
// cookie, as it always has: a missing value is no hostile one.
TEST(ResolverAgainstHostileReplies, APageWithoutTheDataStillPostsEmptyKeys) {
    RecordingServer server([](const std::string& request) {
        if (RequestTarget(request).rfind("/s/", 0) == 0) return HttpReply("HTTP/1.1 200 OK", {}, "<html>gone</html>");
        return HttpReply("HTTP/1.1 200 OK", {}, "{}");
    });
    testing::SetVariable("LUNVEXA_WEB_HOST", server.HostPort());
    testing::SetVariable("LUNVEXA_STORAGE_HOST", server.HostPort());
    EXPECT_EQ(ResolveShareLink(server.Address("/s/none")), "");
    EXPECT_EQ(RequestLines(server),
              (std::vector<std::string>{
                  "GET /s/none HTTP/1.0",
                  "POST /api/sharedownload?sign=&timestamp=&bdstoken=&channel=chunlei&clienttype=0&web=1&app_id= "
                  "HTTP/1.1",
                  "GET /rest/2.0/pcs/file?method=plantcookie&type=ett HTTP/1.1",
              }));
}

}  // namespace
}  // namespace lunvexa
