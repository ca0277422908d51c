// Where an exchange ended, beside the results the operations always gave,
// and the opt-in record of exchanges: one line per exchange of every
// operation, with its address and where it ended, and never a cookie value,
// password or code.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <curl/curl.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "net/web_access.h"
#include "net/web_access_log.h"
#include "testing/environment_variable.h"
#include "testing/http_test_support.h"
#include "testing/scratch_folder.h"

namespace lunvexa {
namespace {

using namespace std::chrono_literals;
using testing::HttpReply;
using testing::Pattern;
using testing::RecordingServer;
using testing::RequestTarget;

std::vector<std::string> Lines(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(WebAccessStatus, EachOperationSaysWhereItEnded) {
    RecordingServer server([](const std::string& request) {
        if (RequestTarget(request) == "/long")
            return HttpReply("HTTP/1.1 200 OK", {}, Pattern(kKeptBodyLimit + 1));
        return HttpReply("HTTP/1.1 404 Not Found", {}, "");
    });
    std::string gone;
    {
        RecordingServer closed(
            [](const std::string&) { return HttpReply("HTTP/1.1 200 OK", {}, ""); });
        gone = closed.Address("/x");
    }
    const struct {
        const char* what;
        WebStatus status;
        WebStep expected;
        std::string text;
    } cases[] = {
        {"timed, a reply", WebAccessTimed({.address = server.Address("/missing")}).status,
         WebStep::Done, "HTTP/1.1 404 Not Found"},
        {"synchronous, a reply", WebAccessSync({.address = server.Address("/missing")}).status,
         WebStep::Done, "HTTP/1.1 404 Not Found"},
        {"timed, a body past the limit",
         WebAccessTimed({.address = server.Address("/long")}).status, WebStep::ReadBody,
         "longer than the kept limit"},
        {"synchronous, a body past the limit",
         WebAccessSync({.address = server.Address("/long")}).status, WebStep::ReadBody,
         "longer than the kept limit"},
        {"timed, no address", WebAccessTimed({.address = " "}).status, WebStep::Refused,
         "no address"},
        {"synchronous, a cookie text that would break its line",
         WebAccessSync({.address = server.Address("/c"), .cookies = "a=1\r\nX: 1"}).status,
         WebStep::Refused, "a value would break its line"},
        {"timed, the limit passed",
         WebAccessTimed({.address = server.Address("/q")}, {.timeLimit = 0s}).status,
         WebStep::TimedOut, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StepName(c.status.step), std::string(StepName(c.expected))) << c.what;
        EXPECT_EQ(c.status.text, c.text) << c.what;
    }
    // Where a refused connection shows depends on the client; that it shows,
    // with the client's code for it, does not.
    for (const WebStatus& status : {WebAccessTimed({.address = gone}, {.timeLimit = 30s}).status,
                                    WebAccessSync({.address = gone}).status}) {
        EXPECT_FALSE(status.Succeeded()) << StepName(status.step);
        EXPECT_NE(status.step, WebStep::Refused) << StepName(status.step);
#ifdef _WIN32
        EXPECT_NE(status.systemError, 0u) << StepName(status.step);
#else
        EXPECT_EQ(status.systemError, std::uint32_t{CURLE_COULDNT_CONNECT})
            << StepName(status.step);
#endif
    }
}

TEST(WebAccessLog, EachExchangeLeavesOneLineWithoutCookieValues) {
    RecordingServer server([](const std::string&) {
        return HttpReply("HTTP/1.1 200 OK", {"Set-Cookie: sid=fromserver; path=/logged"}, "ok");
    });
    const testing::ScratchFolder scratch("lunvexa-log-test-");
    const std::filesystem::path log = scratch.Folder() / "record.log";
    testing::SetVariable("LUNVEXA_LOG", log.string());
    WebAccessTimed({.address = server.Address("/logged/timed"), .cookies = "given=fromcaller"});
    WebAccessSync({.address = server.Address("/logged/sync"),
                   .verb = HttpVerb::Post,
                   .cookies = "given=fromcaller"});
    PlainPageFetch("http://who:password@" + server.HostPort() + "/logged/plain");
    WebAccessTimed({.address = "   "});
    WebAccessTimed({.address = server.Address("/logged/late")}, {.timeLimit = 0s});
    WebAccessTimed({.address = server.Address("/logged/a\r\nX: 1")});
    WebAccessSync({.address = server.Address("/logged/code?surl=1&pwd=ab12&sign=sg34#pwd=ab12")});
    testing::SetVariable("LUNVEXA_LOG", "");
    WebAccessTimed({.address = server.Address("/logged/unlogged")});

    const std::vector<std::string> expected = {
        "timed\tGET\t" + server.Address("/logged/timed") + "\tdone\t0\tHTTP/1.1 200 OK",
        "sync\tPOST\t" + server.Address("/logged/sync") + "\tdone\t0\tHTTP/1.1 200 OK",
        "plain\tGET\t" + server.Address("/logged/plain") + "\tdone\t0\tHTTP/1.1 200 OK",
        "timed\tGET\t   \trefused\t0\tno address",
        "timed\tGET\t" + server.Address("/logged/late") + "\ttimed-out\t0\t",
        "timed\tGET\t" + server.Address("/logged/a\\x0D\\x0AX: 1") +
            "\trefused\t0\ta value would break its line",
        "sync\tGET\t" + server.Address("/logged/code?surl=1&pwd=...&sign=...#pwd=...") +
            "\tdone\t0\tHTTP/1.1 200 OK",
    };
    const std::vector<std::string> lines = Lines(log);
    EXPECT_EQ(lines, expected);
    std::ostringstream all;
    for (const std::string& line : lines) all << line << "\n";
    for (const char* secret : {"fromserver", "fromcaller", "password", "ab12", "sg34"})
        EXPECT_EQ(all.str().find(secret), std::string::npos) << secret << "\n" << all.str();
}

TEST(WebAccessLog, ValuesCannotAddLinesAndAddressesLoseTheirCredentials) {
    const struct {
        std::string given, logged;
    } values[] = {
        {"plain", "plain"},
        {"a\r\nb\tc", "a\\x0D\\x0Ab\\x09c"},
        {"back\\slash", "back\\x5Cslash"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x7F\xB2\xE2", "\\x7F\xB2\xE2"},
    };
    for (const auto& v : values) EXPECT_EQ(LoggedValue(v.given), v.logged) << v.given;

    const struct {
        std::string given, logged;
    } addresses[] = {
        {"http://host/p", "http://host/p"},
        {"http://u:p@host:81/p?q=a@b", "http://host:81/p?q=a@b"},
        {"https://a@b@host", "https://host"},
        {"u:p@host/x", "host/x"},
        {"http://host/x@y", "http://host/x@y"},
    };
    for (const auto& a : addresses) EXPECT_EQ(WithoutCredentials(a.given), a.logged) << a.given;
}

}  // namespace
}  // namespace lunvexa
