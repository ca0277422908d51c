/*
 * Runs the plain page fetch against a local recording server, checking that two fetches at once
 * each get their own page and that a user and password written in the address reach the server.
 */
#include <gtest/gtest.h>

#include <thread>

#include "net/web_access.h"
#include "testing/http_test_support.h"

namespace lunvexa {
namespace {

using testing::HttpReply;
using testing::Pattern;
using testing::RecordingServer;
using testing::RequestTarget;

TEST(PlainPageFetch, TwoThreadsFetchingAtOnceBothGetTheirPage) {
    RecordingServer server([](const std::string& request) {
        // The body is 1000 bytes per character of the target, so "/a" gets 2000 and "/bb" 3000,
        // which tells the two replies apart.
        return HttpReply("HTTP/1.1 200 OK", {}, Pattern(RequestTarget(request).size() * 1000));
    });
    Bytes first, second;
    std::thread a([&] { first = PlainPageFetch(server.Address("/a")); });
    std::thread b([&] { second = PlainPageFetch(server.Address("/bb")); });
    a.join();
    b.join();
    EXPECT_EQ(first, Pattern(2000));
    EXPECT_EQ(second, Pattern(3000));
}

TEST(PlainPageFetch, UserAndPasswordOfTheAddressReachTheServer) {
    RecordingServer server([](const std::string&) {
        return HttpReply("HTTP/1.1 401 Unauthorized", {"WWW-Authenticate: Basic realm=\"r\""},
                         "no");
    });
    PlainPageFetch("http://who:secret@" + server.HostPort() + "/locked");
    bool sawCredentials = false;
    // The server answers 401 to everything, so every recorded request is searched, and one
    // carrying the Authorization line is enough.
    for (const std::string& request : server.Requests())
        sawCredentials =
            sawCredentials || testing::HasLine(request, "Authorization: Basic d2hvOnNlY3JldA==");
    EXPECT_TRUE(sawCredentials);
}

}  // namespace
}  // namespace lunvexa
