// The resolver against a recording server that stands in for every host of
// the service and answers with what a hostile page or reply could hold:
// nothing of a value that could change a request's meaning reaches the wire.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// psapi.h needs windows.h before it
#include <psapi.h>
#endif

#include "foundation/server_wait.h"
#include "net/web_access.h"
#include "resolve/no_redirect_request.h"
#include "resolve/resolver.h"
#include "resolve/share_parts.h"
#include "resolve/share_resolution.h"
#include "testing/environment_variable.h"
#include "testing/http_test_support.h"
#include "testing/service_on_server.h"

namespace lunvexa {
namespace {

using testing::Form;
using testing::HttpReply;
using testing::kBrowserAccept;
using testing::kLongAgent;
using testing::RecordingServer;
using testing::Reply;
using testing::RequestTarget;

// The values a well-behaved service sends for a public share of one file. Each hostile case below
// changes exactly one field, and the page and replies are built from these fields. sign and app_id
// sit inside quotes in the page while timestamp, shareid, uk and fs_id are bare, so a non-numeric
// value in one of those becomes a raw token in the page's data.
struct Service {
    std::string sign = "3f9ac1";
    std::string timestamp = "1400000000";
    std::string appId = "250528";
    std::string shareid = "3829";
    std::string fsId = "7855";
    std::string uk = "1099";
    // In the JSON escaped form, with "\/" for "/". The final request line expected later, "GET
    // /file/ab?fid=1&sign=x%2B", shows it unescaped, with the "%2B" left exactly as sent.
    std::string dlinkTail =
        R"(\/file\/ab?fid=1&sign=x%2B)";  // after the host, as the reply escapes it
    // The plain case expects ResolveShareLink to return this text unchanged, so a percent escape
    // and a fragment both count as plain in a redirect's Location.
    std::string location = "http://real.example/f/ab?x=%20&y=1#z";

    // The data sits in a script block the way a share page carries it, and the one file entry
    // supplies fs_id and app_id.
    std::string Page() const {
        return R"(<script>var data = {"sign":")" + sign + R"(","timestamp":)" + timestamp +
               R"(,"shareid":)" + shareid + R"(,"uk":)" + uk +
               R"(,"file_list":{"list":[{"fs_id":)" + fsId + R"(,"app_id":")" + appId +
               R"(","size":1}]}};</script>)";
    }
};

// Each request's first line, in the order they arrived.
std::vector<std::string> RequestLines(const RecordingServer& server) {
    // substr up to find("\r\n") keeps the request line. A request with no CRLF at all is kept
    // whole, since find returns npos and substr(0, npos) takes everything.
    std::vector<std::string> lines;
    for (const std::string& request : server.Requests())
        lines.push_back(request.substr(0, request.find("\r\n")));
    return lines;
}

// One row of the table in OnlyPlainValuesReachTheWire: a label for SCOPED_TRACE, the service to
// serve, and what should come of it.
struct HostileCase {
    const char* what;
    Service service;
    // Whether ResolveShareLink should return the service's location; otherwise it should return
    // the empty text.
    bool resolves;
    // The requests that go out: 1 the page alone, 3 up to the cookie, 4 all.
    std::size_t requests;
};

// Starts from the default Service and applies one change. A captureless lambda converts to this
// function pointer, which keeps each table row to a single expression.
Service With(void (*change)(Service&)) {
    Service s;
    change(s);
    return s;
}

// A fixed millisecond clock, so the verify request's t= parameter is predictable: it appears as
// t=1700000000123 in requests[0].
long long PinnedClock() { return 1700000000123; }

// The folder's name as the service escapes it: "dir " and two Chinese characters.
const std::string kFolder = "dir \\u76ee\\u5f55";

// A protected share of a file and a folder, every request of it byte for
// byte. First: nothing of the other tests is in the cookie store yet.
TEST(ShareResolutionOnTheWire, AProtectedShareWithAFolder) {
    // Captured by reference and filled only after the server exists, because the handler writes
    // the server's own host:port into the dlinks. It runs only once requests arrive, and none are
    // sent before host is set.
    std::string host;
    // Routes by the start of the request target. rfind(prefix, 0) == 0 is a starts-with test, and
    // any target no branch matches gets a 404.
    RecordingServer server([&](const std::string& request) -> Reply {
        const std::string target = RequestTarget(request);
        if (target.rfind("/share/verify", 0) == 0)
            return HttpReply("HTTP/1.1 200 OK", {},
                             R"({"errno":0,"err_msg":"","randsk":"r%2Bs%2F"})");
        // The share page also sets a cookie, and requests[2] and requests[3] must carry it after
        // BDCLND.
        if (target.rfind("/s/1Lock", 0) == 0)
            return HttpReply(
                "HTTP/1.1 200 OK", {"Set-Cookie: BAIDUID=v1:FG=1; path=/"},
                R"(<script>window.shareData = {"sign":"s1","timestamp":1400000000,"shareid":3829,"uk":1099,)"
                R"("app_id":"250528","file_list":{"errno":0,"list":[{"fs_id":11,"isdir":0,"path":"\/a.txt",)"
                R"("server_filename":"a.txt","size":1},{"fs_id":12,"isdir":1,"path":"\/)" +
                    kFolder +
                    R"(",)"
                    R"("server_filename":")" +
                    kFolder + R"(","size":0}]}};</script>)");
        if (target.rfind("/share/list", 0) == 0)
            return HttpReply("HTTP/1.1 200 OK", {},
                             R"({"errno":0,"list":[{"fs_id":21,"isdir":0,"path":"\/)" + kFolder +
                                 R"(\/b.txt",)"
                                 R"("server_filename":"b.txt","size":2}]})");
        if (target.rfind("/api/sharedownload", 0) == 0)
            return HttpReply("HTTP/1.1 200 OK", {},
                             R"({"errno":0,"list":[{"fs_id":21,"dlink":"http:\/\/)" + host +
                                 R"(\/file\/21"},{"fs_id":11,"dlink":"http:\/\/)" + host +
                                 R"(\/file\/11"}]})");
        // The plant-cookie step; its pcsett cookie is what the final requests need.
        if (target.rfind("/rest/2.0/pcs/file", 0) == 0)
            return HttpReply("HTTP/1.1 200 OK", {"Set-Cookie: pcsett=abc-1; path=/"}, "");
        if (target.rfind("/file/", 0) == 0)
            return HttpReply("HTTP/1.1 302 Found", {"Location: http://real.example" + target}, "");
        return HttpReply("HTTP/1.1 404 Not Found", {}, "");
    });
    host = server.HostPort();
    // Makes this server stand in for every host of the service, so page, interface and storage
    // requests all arrive here and are recorded.
    testing::ServeServiceFrom(server);
    // Cookies left by earlier tests would change the Cookie headers compared byte for byte below.
    // With them expired, requests[1] carries only BDCLND.
    testing::ExpireLoopbackCookies();

    // The address and the code ab12 are picked out of surrounding pasted text, not handed over as
    // separate arguments.
    const ShareResolution r =
        ResolveShare(ConcatText("链接：", server.Address("/s/1Lock"), " 提取码：ab12"),
                     std::chrono::seconds(60), PinnedClock);
    ASSERT_TRUE(r.Succeeded()) << r.reason;
    // Files come in the order of the walk, the page's file 11 before the folder's file 21,
    // although the share-download reply lists 21 first.
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files[0].address, "http://real.example/file/11");
    EXPECT_EQ(r.files[1].address, "http://real.example/file/21");
    EXPECT_EQ(r.files[1].path, "/dir 目录/b.txt");

    const std::vector<std::string> requests = server.Requests();
    // Seven requests: verify, page, folder listing, share-download, plant-cookie, and one final
    // request per file.
    ASSERT_EQ(requests.size(), 7u);
    // The surl value is the share path without its leading "1": /s/1Lock gives surl=Lock, here and
    // in the verify target.
    const std::string initPage = "http://" + host + "/share/init?surl=Lock";
    // The body "pwd=ab12&vcode=&vcode_str=" is 8 + 7 + 11 = 26 bytes, which is the Content-Length
    // expected.
    EXPECT_EQ(
        requests[0],
        Form(server,
             "POST "
             "/share/verify?surl=Lock&t=1700000000123&channel=chunlei&web=1&app_id=250528&bdstoken="
             "&clienttype=0 HTTP/1.1",
             {kLongAgent, "Referer: " + initPage, kBrowserAccept, "Accept-Language: zh-cn",
              "Content-Type: application/x-www-form-urlencoded", "Content-Length: 26"},
             "pwd=ab12&vcode=&vcode_str="));
    // The page is fetched only after verifying. It sends the randsk as the BDCLND cookie exactly
    // as the verify reply gave it, still percent-encoded.
    EXPECT_EQ(requests[1],
              Form(server, "GET /s/1Lock HTTP/1.1",
                   {kLongAgent, kBrowserAccept, "Referer: " + server.Address("/s/1Lock"),
                    "Accept-Language: zh-cn", "Cookie: BDCLND=r%2Bs%2F;"}));
    // The folder path "/dir 目录" is percent-encoded with lowercase hex: %2f for "/", %20 for the
    // blank, then the six UTF-8 bytes of the two characters.
    const std::string list =
        "/share/list?uk=1099&shareid=3829&dir=%2fdir%20%e7%9b%ae%e5%bd%95&page=1&num=100"
        "&order=name&desc=0&web=1&app_id=250528&channel=chunlei&clienttype=0";
    EXPECT_EQ(requests[2],
              Form(server, "GET " + list + " HTTP/1.1",
                   {kLongAgent, kBrowserAccept, "Referer: " + server.Address(list),
                    "Accept-Language: zh-cn", "Cookie: BDCLND=r%2Bs%2F;BAIDUID=v1:FG=1;"}));
    const std::string download =
        "/api/sharedownload?sign=s1&timestamp=1400000000&bdstoken=&channel=chunlei"
        "&clienttype=0&web=1&app_id=250528";
    // fid_list holds the ids in walk order, [11,21]. The sekey inside extra is the randsk decoded,
    // "r%2Bs%2F" to "r+s/", and then encoded again. Sending the raw randsk would have given
    // "r%252Bs%252F" instead.
    const std::string form =
        "encrypt=0&product=share&uk=1099&primaryid=3829&fid_list=%5B11%2C21%5D"
        "&extra=%7B%22sekey%22%3A%22r%2Bs%2F%22%7D";
    EXPECT_EQ(requests[3],
              Form(server, "POST " + download + " HTTP/1.1",
                   {kLongAgent, kBrowserAccept, "Referer: " + server.Address(download),
                    "Accept-Language: zh-cn", "Content-Type: application/x-www-form-urlencoded",
                    "Content-Length: " + std::to_string(form.size()),
                    "Cookie: BDCLND=r%2Bs%2F;BAIDUID=v1:FG=1;"},
                   form));
    // The fifth request is always the plant-cookie one, sent before any final request.
    EXPECT_EQ(RequestLines(server)[4],
              "GET /rest/2.0/pcs/file?method=plantcookie&type=ett HTTP/1.1");
    // The final requests run side by side, so they may arrive in either order.
    auto lines = RequestLines(server);
    ASSERT_EQ(lines.size(), 7u);
    // Only the last two are sorted, so the first five are still checked in arrival order.
    std::sort(lines.begin() + 5, lines.end());
    EXPECT_EQ(lines[5], "GET /file/11 HTTP/1.1");
    EXPECT_EQ(lines[6], "GET /file/21 HTTP/1.1");
}

// Hostile values in a protected share's replies end the resolution before
// they reach a request.
TEST(ShareResolutionOnTheWire, HostileValuesNeverReachARequest) {
    // requests counts what went out before the refusal. A value refused in the verify reply leaves
    // 1 request, so the page is never fetched. A refusal from the page leaves 2, and one from a
    // listing leaves 3.
    const struct {
        const char* what;
        std::string verify, page, list;
        ResolveStep step;
        std::size_t requests;
    } cases[] = {
        {"a randsk carrying a header line", R"({"errno":0,"randsk":"a
X-Evil: 1"})",
         "", "", ResolveStep::Verify, 1},
        {"a randsk with a semicolon", R"({"errno":0,"randsk":"a;evil=1"})", "", "",
         ResolveStep::Verify, 1},
        {"a randsk whose decoding breaks the sekey", R"({"errno":0,"randsk":"a%22evil"})", "", "",
         ResolveStep::Verify, 1},
        {"an fs_id carrying a form key", R"({"errno":0,"randsk":"a"})",
         R"({"sign":"s","timestamp":1,"shareid":2,"uk":3,"file_list":[{"fs_id":"1&evil=1","path":"\/a"}]})",
         "", ResolveStep::SharePage, 2},
        {"a listed fs_id carrying a form key", R"({"errno":0,"randsk":"a"})",
         R"({"sign":"s","timestamp":1,"shareid":2,"uk":3,"file_list":[{"fs_id":1,"isdir":1,"path":"\/d"}]})",
         R"({"errno":0,"list":[{"fs_id":"1]&evil","path":"\/d\/a"}]})", ResolveStep::FolderList, 3},
        {"a folder path with a line break", R"({"errno":0,"randsk":"a"})",
         R"({"sign":"s","timestamp":1,"shareid":2,"uk":3,"file_list":[{"fs_id":1,"isdir":1,"path":"\/d
X-Evil: 1"}]})",
         "", ResolveStep::SharePage, 2},
        {"a list that names itself for ever", R"({"errno":0,"randsk":"a"})",
         R"({"sign":"s","timestamp":1,"shareid":2,"uk":3,"file_list":[{"fs_id":1,"isdir":1,"path":"\/d"}]})",
         R"({"errno":0,"list":[{"fs_id":1,"isdir":1,"path":"\/d"}]})", ResolveStep::TooDeep, 12},
    };
    // A fresh server for each case keeps the request counts of one case out of the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case's verify, page and listing replies are served from the table row. The shape of
        // page and list decides which step refuses.
        RecordingServer server([&](const std::string& request) {
            return testing::ReplyByTarget(
                request, {{"/share/verify", HttpReply("HTTP/1.1 200 OK", {}, c.verify)},
                          {"/s/", HttpReply("HTTP/1.1 200 OK", {}, c.page)},
                          {"/share/list", HttpReply("HTTP/1.1 200 OK", {}, c.list)}});
        });
        testing::ServeServiceFrom(server);
        // Here the code arrives as a pwd parameter of the link, which is still enough to send the
        // verify request first.
        const ShareResolution r = ResolveShare(server.Address("/s/1Lock?pwd=ab12"),
                                               std::chrono::seconds(60), PinnedClock);
        EXPECT_EQ(r.step, c.step) << r.reason;
        EXPECT_EQ(server.Requests().size(), c.requests);
        // Every injected value contains "evil" or "Evil", so any request holding either word means
        // a hostile value reached the wire.
        for (const std::string& request : server.Requests()) {
            EXPECT_EQ(request.find("evil"), std::string::npos) << request;
            EXPECT_EQ(request.find("Evil"), std::string::npos) << request;
        }
    }
}

// A public page whose file list breaks the grammar (a raw control byte in a
// name) must not pass the page's first fs_id alone as the whole share.
TEST(ShareResolutionOnTheWire, AnUnreadableFileListIsNoShareOfOneFile) {
    // Besides the list, the page has a top-level "fs_id":11 outside it. The \x01 bytes in a name
    // make the list unreadable, so only the top-level id is left.
    const std::string page =
        std::string(R"(<script>var data = {"sign":"s","timestamp":1,"shareid":2,"uk":3,)") +
        R"("fs_id":11,"file_list":{"errno":0,"list":[{"fs_id":11,"path":"\/a)" + '\x01' +
        R"(.txt","server_filename":"a)" + '\x01' +
        R"(.txt"},{"fs_id":12,"path":"\/b.txt"}]}};</script>)";
    // Only the page is served. The single expected request proves nothing was asked after the page
    // was refused.
    RecordingServer server([&](const std::string& request) {
        return testing::ReplyByTarget(request, {{"/s/", HttpReply("HTTP/1.1 200 OK", {}, page)}});
    });
    testing::ServeServiceFrom(server);
    const ShareResolution r = ResolveShare(server.Address("/s/1Two"));
    EXPECT_EQ(r.step, ResolveStep::SharePage) << r.reason;
    EXPECT_FALSE(r.Succeeded());
    EXPECT_EQ(server.Requests().size(), 1u);
}

// A storage host that plants no cookie gives no address a downloader could
// use, even when the link would redirect without one.
TEST(ShareResolutionOnTheWire, NoPlantedCookieIsNoSuccess) {
    // Everything a success needs is served, except that the plant-cookie reply sets no cookie.
    std::string host;
    RecordingServer server([&](const std::string& request) {
        return testing::ReplyByTarget(
            request,
            {{"/s/", HttpReply("HTTP/1.1 200 OK", {},
                               R"(<script>var data = {"sign":"s","timestamp":1,"shareid":2,"uk":3,)"
                               R"("file_list":{"errno":0,"list":[{"fs_id":11,"path":"\/a.txt"},)"
                               R"({"fs_id":12,"path":"\/b.txt"}]}};</script>)")},
             {"/api/sharedownload",
              HttpReply("HTTP/1.1 200 OK", {},
                        R"({"errno":0,"list":[{"fs_id":11,"dlink":"http:\/\/)" + host +
                            R"(\/file\/11"},{"fs_id":12,"dlink":"http:\/\/)" + host +
                            R"(\/file\/12"}]})")},
             {"/rest/2.0/pcs/file", HttpReply("HTTP/1.1 200 OK", {}, "")},
             {"/file/", HttpReply("HTTP/1.1 302 Found", {"Location: http://real.example/f"}, "")}});
    });
    // Set before any request, for the dlinks built in the share-download reply.
    host = server.HostPort();
    testing::ServeServiceFrom(server);
    const ShareResolution r = ResolveShare(server.Address("/s/1Two"));
    EXPECT_EQ(r.step, ResolveStep::PlantCookie) << r.reason;
    EXPECT_FALSE(r.Succeeded());
    // The plant-cookie request is the last one sent, so no final request goes to /file/ even
    // though it would redirect.
    EXPECT_EQ(RequestLines(server).back(),
              "GET /rest/2.0/pcs/file?method=plantcookie&type=ett HTTP/1.1");
}

// A page of the given file_list entries (JSON objects, joined by commas).
std::string PageListing(const std::string& entries) {
    // A public share page: there is no verify step, and the entries are inserted unchanged.
    return R"(<script>var data = {"sign":"s","timestamp":1,"shareid":2,"uk":3,)"
           R"("file_list":{"errno":0,"list":[)" +
           entries + "]}};</script>";
}

// The share-download reply naming /file/<fs_id> on the host for each id.
std::string LinksReply(const std::string& host, const std::vector<int>& ids) {
    // A comma is added only before entries after the first. An empty ids vector gives an empty
    // list.
    std::string list;
    for (int id : ids)
        list += std::string(list.empty() ? "" : ",") + R"({"fs_id":)" + std::to_string(id) +
                R"(,"dlink":"http:\/\/)" + host + R"(\/file\/)" + std::to_string(id) + R"("})";
    return R"({"errno":0,"list":[)" + list + "]}";
}

// Shares the service sends in shapes the resolver once refused, and failures
// that must say what happened rather than that something did.
TEST(ShareResolutionOnTheWire, EachShareResolvesOrSaysWhyItStopped) {
    // Entries with server_filename but no path. The expected names show the name is taken from
    // server_filename.
    const std::string pathless =
        PageListing(R"({"fs_id":11,"server_filename":"a.txt","size":1,"isdir":0},)"
                    R"({"fs_id":12,"server_filename":"b.txt","size":2,"isdir":0})");
    // The same two files with paths, used for the public share given a code and for the silent
    // interface.
    const std::string sound = PageListing(R"({"fs_id":11,"path":"\/a.txt","size":1},)"
                                          R"({"fs_id":12,"path":"\/b.txt","size":2})");
    // As the service's page for a deleted share says it, in UTF-8.
    const std::string gone =
        "<html><head><meta charset=\"utf-8\"></head><body><p>"
        "\xE9\x93\xBE\xE6\x8E\xA5\xE4\xB8\x8D\xE5\xAD\x98\xE5\x9C\xA8\xE6\x88\x96\xE5\xB7\xB2\xE5"
        "\xA4\xB1\xE6\x95\x88</p></body></html>";
    const struct {
        const char* what;
        std::string share;  // the path pasted after the server's address
        std::string page;
        // When set, the share-download interface takes the request and never answers.
        bool silentInterface;
        ResolveStep step;
        // The names of files that got an address, in order; empty when the resolution stops.
        std::vector<std::string> names;
        // The reason must contain this. An empty string is always found at position 0, so ""
        // checks nothing.
        const char* says;  // part of the reason
    } cases[] = {
        {"file entries without a path",
         "/s/1Two",
         pathless,
         false,
         ResolveStep::Done,
         {"a.txt", "b.txt"},
         ""},
        {"a public share given a code",
         "/s/1Two?pwd=ab12",
         sound,
         false,
         ResolveStep::Done,
         {"a.txt", "b.txt"},
         ""},
        {"a deleted share", "/s/1Gone", gone, false, ResolveStep::ShareGone, {}, ""},
        {"an interface that never answers",
         "/s/1Two",
         sound,
         true,
         ResolveStep::ShareDownload,
         {},
         "timed out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string host;
        RecordingServer server([&](const std::string& request) -> Reply {
            const std::string target = RequestTarget(request);
            // Every case gets its own page, whatever share path it was pasted with.
            if (target.rfind("/s/", 0) == 0) return HttpReply("HTTP/1.1 200 OK", {}, c.page);
            // What the service answers for a code given to a public share.
            if (target.rfind("/share/verify", 0) == 0)
                return HttpReply("HTTP/1.1 200 OK", {}, R"({"errno":2,"request_id":1})");
            // Hang keeps the connection open without a reply, so only the time limit ends that
            // request.
            if (target.rfind("/api/sharedownload", 0) == 0)
                return c.silentInterface
                           ? Reply("", Reply::After::Hang)
                           : HttpReply("HTTP/1.1 200 OK", {}, LinksReply(host, {11, 12}));
            if (target.rfind("/rest/2.0/pcs/file", 0) == 0)
                return HttpReply("HTTP/1.1 200 OK", {"Set-Cookie: pcsett=abc-1; path=/"}, "");
            if (target.rfind("/file/", 0) == 0)
                return HttpReply("HTTP/1.1 302 Found", {"Location: http://real.example" + target},
                                 "");
            return HttpReply("HTTP/1.1 404 Not Found", {}, "");
        });
        host = server.HostPort();
        testing::ServeServiceFrom(server);
        // Two seconds per exchange lets the silent-interface case time out quickly, at the
        // ShareDownload step with "timed out" in the reason.
        const ShareResolution r =
            ResolveShare(server.Address(c.share), std::chrono::seconds(2), PinnedClock);
        EXPECT_EQ(r.step, c.step) << r.reason;
        EXPECT_NE(r.reason.find(c.says), Text::npos) << r.reason;
        std::vector<std::string> names;
        // Files without an address are skipped, so a partly failed resolution shows only what a
        // caller could download.
        for (const ResolvedFile& file : r.files)
            if (!file.address.empty()) names.push_back(file.name);
        EXPECT_EQ(names, c.names);
    }
}

// The highest memory the process has held, as the hostile suite counts it.
std::size_t PeakMemoryBytes() {
#ifdef _WIN32
    // Windows reports the peak working set directly. A failed query returns 0, which passes every
    // memory check below.
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize;
#else
    // On Linux, VmHWM is the peak resident size and VmRSS the current one, both in kB. The larger
    // of the two is taken.
    std::ifstream status("/proc/self/status");
    std::size_t peak = 0;
    // substr(6) skips the six-character label. stoull skips the leading blanks and stops at " kB",
    // and the result is multiplied by 1024 for bytes.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0 || line.rfind("VmRSS:", 0) == 0)
            peak = std::max<std::size_t>(peak, std::stoull(line.substr(6)) * 1024);
    // An unreadable status file leaves 0.
    return peak;
#endif
}

// The hostile suite's limit for a whole program (testing/hostile/watch.py).
constexpr std::size_t kMemoryLimit = 200u << 20;

// A whole resolution keeps within its time and memory, however the service
// answers. These run with LUNVEXA_TEST_WAIT_LIMIT set, so that the budget
// is seconds (CMakeLists.txt gives them a CTest entry of their own).
class ResolutionBudget : public ::testing::Test {
  protected:
    // Without the variable these tests would wait out the full budget, so they are skipped unless
    // it is set and non-empty.
    void SetUp() override {
        const char* limit = std::getenv("LUNVEXA_TEST_WAIT_LIMIT");
        if (limit == nullptr || *limit == '\0')
            GTEST_SKIP() << "runs with LUNVEXA_TEST_WAIT_LIMIT (ctest: resolution_budget_tests)";
    }
};

// 199 folders, each listing one file whose name is nearly 8 MiB long: each
// listing stays within the body a reply may have.
TEST_F(ResolutionBudget, NamesPastTheLimitEndTheWalkAtTheFirstListing) {
    // fs_ids 100 to 298 with paths /d0 to /d198. Only the first folder is ever listed.
    std::string folders;
    for (int i = 0; i < 199; ++i)
        folders += std::string(i ? "," : "") + R"({"fs_id":)" + std::to_string(100 + i) +
                   R"(,"isdir":1,"path":"\/d)" + std::to_string(i) + R"("})";
    const std::string page = PageListing(folders);
    // The name is kKeptBodyLimit - 1024 bytes long, so the listing body stays under the kept-body
    // limit while the single name is far too long for a name.
    const std::string listing = R"({"errno":0,"list":[{"fs_id":1,"isdir":0,"path":"\/d\/f",)"
                                R"("server_filename":")" +
                                std::string(kKeptBodyLimit - 1024, 'n') + R"(","size":1}]})";
    // Only the reply that goes out is made: the test weighs the whole
    // process, server included, and the listing is most of the limit.
    RecordingServer server([&](const std::string& request) -> Reply {
        // The page and every listing are the same prebuilt strings, so the server never builds 199
        // copies of the listing.
        const std::string target = RequestTarget(request);
        if (target.rfind("/s/", 0) == 0) return HttpReply("HTTP/1.1 200 OK", {}, page);
        if (target.rfind("/share/list", 0) == 0) return HttpReply("HTTP/1.1 200 OK", {}, listing);
        return HttpReply("HTTP/1.1 404 Not Found", {}, "");
    });
    testing::ServeServiceFrom(server);
    const ShareResolution r = ResolveShare(server.Address("/s/1Names"));
    EXPECT_EQ(r.step, ResolveStep::FolderList) << r.reason;
    // Two requests, the page and the first listing, show the walk stopped at the first listing
    // rather than visiting all 199 folders.
    EXPECT_EQ(server.Requests().size(), 2u);
    EXPECT_LT(PeakMemoryBytes(), kMemoryLimit);
}

// 20 files with names of the longest length taken, and a storage host that
// takes every final request and never answers.
TEST_F(ResolutionBudget, ASilentStorageHostEndsWithTheBudget) {
    std::string entries;
    std::vector<int> ids;
    // Ids 11 to 30. Each name is kNameLimit - 2 letters followed by a two-digit number from 10 to
    // 29, so every name is exactly kNameLimit long.
    for (int i = 0; i < 20; ++i) {
        ids.push_back(11 + i);
        entries += std::string(i ? "," : "") + R"({"fs_id":)" + std::to_string(11 + i) +
                   R"(,"isdir":0,"path":"\/f)" + std::to_string(i) + R"(","server_filename":")" +
                   std::string(kNameLimit - 2, 'n') + std::to_string(10 + i) + R"(","size":1})";
    }
    const std::string page = PageListing(entries);
    std::string host;
    // Every request to /file/ hangs, so no final request ever returns.
    RecordingServer server([&](const std::string& request) {
        return testing::ReplyByTarget(
            request,
            {{"/s/", HttpReply("HTTP/1.1 200 OK", {}, page)},
             {"/api/sharedownload", HttpReply("HTTP/1.1 200 OK", {}, LinksReply(host, ids))},
             {"/rest/2.0/pcs/file",
              HttpReply("HTTP/1.1 200 OK", {"Set-Cookie: pcsett=abc-1; path=/"}, "")},
             {"/file/", Reply("", Reply::After::Hang)}});
    });
    host = server.HostPort();
    testing::ServeServiceFrom(server);

    // steady_clock is measured around the whole call, so the budget check is not affected by
    // changes to the wall clock.
    const auto began = std::chrono::steady_clock::now();
    const ShareResolution r = ResolveShare(server.Address("/s/1Silent"));
    const auto took = std::chrono::steady_clock::now() - began;

    // The failure is pinned to the final requests, and it must say that they timed out.
    EXPECT_EQ(r.step, ResolveStep::FinalRequest) << r.reason;
    EXPECT_NE(r.reason.find("timed out"), Text::npos) << r.reason;
    EXPECT_TRUE(ResultLines(r).empty());
    // Nothing answers, so the resolution waits out its whole budget.
    EXPECT_GE(took, ServerWait(kResolutionBudget) - std::chrono::milliseconds(100));
    // A few at once, and none once the budget is spent.
    std::size_t finalRequests = 0;
    // Counts the final requests that reached the server before the budget was spent.
    for (const std::string& line : RequestLines(server))
        finalRequests += line.rfind("GET /file/", 0) == 0 ? 1 : 0;
    // At least one went out, and no more than kFinalRequestsAtOnce were open at once. None were
    // started after the budget was spent.
    EXPECT_GE(finalRequests, 1u);
    EXPECT_LE(finalRequests, static_cast<std::size_t>(kFinalRequestsAtOnce));
    EXPECT_LT(PeakMemoryBytes(), kMemoryLimit);
}

// A single share file resolved with ResolveShareLink, which gets a result only through every step
// of ResolveSingleLinkWithin.
TEST(ResolverAgainstHostileReplies, OnlyPlainValuesReachTheWire) {
    // A value from the page is refused before the share-download POST, leaving 1 request. A dlink
    // is checked only after the plant-cookie request, because no step looks at an earlier outcome,
    // which leaves 3. A bad location is refused after the final request, which leaves 4.
    const HostileCase cases[] = {
        {"every value plain", Service{}, true, 4},
        {"a sign carrying a second request", With([](Service& s) {
             // The sign would end the request line and smuggle in a second request after an empty
             // body. Nothing reaches the wire after the page fetch.
             s.sign = "x HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\nGET /api/evil?z=";
         }),
         false, 1},
        {"a sign with a blank", With([](Service& s) { s.sign = "a b"; }), false, 1},
        {"a sign with a bare line feed", With([](Service& s) { s.sign = "a\nX-Evil: 1"; }), false,
         1},
        {"a sign with a percent", With([](Service& s) { s.sign = "a%0d%0a"; }), false, 1},
        {"an app_id with another key", With([](Service& s) { s.appId = "1&web=2"; }), false, 1},
        {"an app_id with a hash", With([](Service& s) { s.appId = "1#"; }), false, 1},
        {"a timestamp that is no number", With([](Service& s) { s.timestamp = "14e8"; }), false, 1},
        {"a shareid with a line break", With([](Service& s) { s.shareid = "1\r\nX: 2"; }), false,
         1},
        {"an fs_id with a closing bracket", With([](Service& s) { s.fsId = "7855]"; }), false, 1},
        {"a uk in quotes", With([](Service& s) { s.uk = "\"1099\""; }), false, 1},
        {"a dlink carrying header lines",
         With([](Service& s) { s.dlinkTail = "\\/file\\/ab\r\nX-Evil: 1\r\nCookie: stolen=1"; }),
         false, 3},
        {"a dlink with a blank", With([](Service& s) { s.dlinkTail = "\\/file\\/a b"; }), false, 3},
        {"a dlink with a control byte", With([](Service& s) { s.dlinkTail = "\\/file\\/a\tb"; }),
         false, 3},
        {"a location with a bare carriage return",
         With([](Service& s) { s.location = "http://real.example/f\rSet-Cookie: x=1"; }), false, 4},
        {"a location with a blank",
         With([](Service& s) { s.location = "http://real.example/f g"; }), false, 4},
        {"a location with a backslash",
         With([](Service& s) { s.location = "http://real.example\\f"; }), false, 4},
    };
    // Each case gets its own server and its own host.
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Service& s = c.service;
        std::string host;
        // The share-download reply has no fs_id, and its dlink is the server's host followed by
        // the case's tail.
        RecordingServer server([&](const std::string& request) {
            return testing::ReplyByTarget(
                request,
                {{"/s/", HttpReply("HTTP/1.1 200 OK", {}, s.Page())},
                 {"/api/sharedownload", HttpReply("HTTP/1.1 200 OK", {},
                                                  R"({"errno":0,"list":[{"dlink":"http:\/\/)" +
                                                      host + s.dlinkTail + R"("}]})")},
                 {"/rest/2.0/pcs/file",
                  HttpReply("HTTP/1.1 200 OK", {"Set-Cookie: pcsett=abc-1; path=/"}, "")},
                 {"/file/", HttpReply("HTTP/1.1 302 Found", {"Location: " + s.location}, "")}});
        });
        host = server.HostPort();
        testing::ServeServiceFrom(server);

        // The result is the Location of the final redirect, or the empty text on any refusal.
        const Text result = ResolveShareLink(server.Address("/s/1LnvxDemo"));
        EXPECT_EQ(result, c.resolves ? s.location : "");

        // Built from the raw values. For hostile page values only the first line is compared, so
        // this query never has to match them.
        const std::string query = "sign=" + s.sign + "&timestamp=" + s.timestamp +
                                  "&bdstoken=&channel=chunlei&clienttype=0&web=1&app_id=" + s.appId;
        // The page is fetched over HTTP/1.0 and the later requests over HTTP/1.1. The last line is
        // the dlink with its JSON escapes undone.
        const std::vector<std::string> all = {
            "GET /s/1LnvxDemo HTTP/1.0",
            "POST /api/sharedownload?" + query + " HTTP/1.1",
            "GET /rest/2.0/pcs/file?method=plantcookie&type=ett HTTP/1.1",
            "GET /file/ab?fid=1&sign=x%2B HTTP/1.1",
        };
        // The first c.requests lines of all are compared, so a refusal shows as exactly where the
        // requests stopped.
        EXPECT_EQ(RequestLines(server),
                  std::vector<std::string>(all.begin(), all.begin() + c.requests));
        for (const std::string& request : server.Requests()) {
            EXPECT_EQ(request.find("evil"), std::string::npos) << request;
            EXPECT_EQ(request.find("Evil"), std::string::npos) << request;
            // "stolen" comes from the dlink case that tries to add a Cookie header line.
            EXPECT_EQ(request.find("stolen"), std::string::npos) << request;
        }
    }
}

// Calls the final request directly, with a cookie or referer holding CR, LF or NUL, and none of
// them may be sent.
TEST(ResolverAgainstHostileReplies, TheFinalRequestRefusesValuesThatWouldBreakALine) {
    // Always redirects. Whether a request was sent is told by the request log, not by the reply.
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
    for (const auto& c : cases)
        EXPECT_EQ(NoRedirectLocation(url, c.cookie, c.referer), "") << c.cookie << c.referer;
    // An address with a line break is refused too, before any connection.
    EXPECT_EQ(NoRedirectLocation(url + "\r\nX-Evil: 1", "a=1", url), "");
    // Checked before the plain call below, which is the only one that sends a request.
    EXPECT_TRUE(server.Requests().empty());
    // The plain call proves that a refusal came from the values and not from a server that cannot
    // redirect.
    EXPECT_EQ(NoRedirectLocation(url, "pcsett=1;", url), "http://real.example/f");
}

// A page without the data still posts its empty keys and asks for the
// cookie: a missing value is no hostile one, so nothing is refused.
TEST(ResolverAgainstHostileReplies, APageWithoutTheDataStillPostsEmptyKeys) {
    // Only the page is missing its data. Every other request gets "{}", which carries no dlink.
    RecordingServer server([](const std::string& request) {
        if (RequestTarget(request).rfind("/s/", 0) == 0)
            return HttpReply("HTTP/1.1 200 OK", {}, "<html>gone</html>");
        return HttpReply("HTTP/1.1 200 OK", {}, "{}");
    });
    testing::ServeServiceFrom(server);
    // The fields that could not be found are empty, not hostile, so they pass the plain check and
    // are posted as empty keys. The empty dlink then fails IsPlainAddress, and no final request is
    // sent.
    EXPECT_EQ(ResolveShareLink(server.Address("/s/none")), "");
    EXPECT_EQ(
        RequestLines(server),
        (std::vector<std::string>{
            "GET /s/none HTTP/1.0",
            "POST "
            "/api/"
            "sharedownload?sign=&timestamp=&bdstoken=&channel=chunlei&clienttype=0&web=1&app_id= "
            "HTTP/1.1",
            "GET /rest/2.0/pcs/file?method=plantcookie&type=ett HTTP/1.1",
        }));
}

}  // namespace
}  // namespace lunvexa
