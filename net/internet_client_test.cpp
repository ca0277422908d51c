#include "net/internet_client.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "net/web_access.h"
#include "testing/http_test_support.h"

namespace lunvexa {
namespace {

using testing::HttpReply;
using testing::RecordingServer;

// One GET through the client with the settings given; the body.
Bytes Get(const RecordingServer& server, const Text& path, RequestSettings settings) {
    auto session = InternetSession::Open("Probe/1", AccessType::Direct);
    auto connection = InternetConnection::Open(*session, "127.0.0.1", server.Port());
    auto request = InternetRequest::Open(*connection, "GET", path, "HTTP/1.1", {}, settings);
    request->Send("", {});
    Bytes body;
    char buffer[512];
    std::size_t count = 0;
    while (request->Read(buffer, sizeof buffer, count) && count > 0) body.append(buffer, count);
    return body;
}

TEST(InternetClient, KeptOutOfTheCookieStoreItNeitherStoresNorSends) {
    RecordingServer server([](const std::string& request) {
        if (testing::RequestTarget(request) == "/nc/set")
            return HttpReply("HTTP/1.1 200 OK", {"Set-Cookie: unseen=1; path=/nc"}, "set");
        return HttpReply("HTTP/1.1 200 OK", {}, "ok");
    });
    EXPECT_EQ(Get(server, "/nc/set", {.useCookieStore = false}), "set");
    EXPECT_EQ(Get(server, "/nc/next", {}), "ok");
    EXPECT_EQ(server.LastRequest().find("Cookie"), std::string::npos) << server.LastRequest();

    ASSERT_TRUE(SetStoredCookie("http://127.0.0.1", "stored", "1; path=/nc"));
    Get(server, "/nc/again", {.useCookieStore = false});
    EXPECT_EQ(server.LastRequest().find("Cookie"), std::string::npos) << server.LastRequest();
    Get(server, "/nc/again", {});
    EXPECT_NE(server.LastRequest().find("\r\nCookie: stored=1\r\n"), std::string::npos)
        << server.LastRequest();
}

// The client never follows a redirect on its own: the exchange above it
// checks each hop before it connects.
TEST(InternetClient, ARedirectIsHandedBackUnfollowed) {
    RecordingServer server([](const std::string&) {
        return HttpReply("HTTP/1.1 302 Found", {"Location: /elsewhere"}, "moved");
    });
    auto session = InternetSession::Open("Probe/1", AccessType::Direct);
    auto connection = InternetConnection::Open(*session, "127.0.0.1", server.Port());
    auto request = InternetRequest::Open(*connection, "GET", "/from", "HTTP/1.1", {}, {});
    ASSERT_TRUE(request->Send("", {}));
    const std::optional<Text> head = request->RawHeaders(2048);
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->substr(0, 22), "HTTP/1.1 302 Found\r\nLo") << *head;
    EXPECT_EQ(server.Requests().size(), 1u);
}

#ifndef _WIN32
// The usual proxy variables are the system's settings here; on Windows they
// live in the registry of the user, which a test leaves alone.
TEST(InternetClient, PlainFetchUsesTheSystemsProxySettings) {
    RecordingServer proxy(
        [](const std::string&) { return HttpReply("HTTP/1.1 200 OK", {}, "proxied"); });
    setenv("http_proxy", ("http://" + proxy.HostPort()).c_str(), 1);
    const Bytes page = PlainPageFetch("http://127.0.0.1:9/through");
    unsetenv("http_proxy");
    EXPECT_EQ(page, "proxied");
    EXPECT_EQ(testing::RequestTarget(proxy.LastRequest()), "http://127.0.0.1:9/through");

    // The other operations connect directly, whatever the variables say.
    setenv("http_proxy", ("http://" + proxy.HostPort()).c_str(), 1);
    WebAccessTimed({.address = "http://127.0.0.1:9/direct"},
                   {.timeLimit = std::chrono::seconds(10)});
    unsetenv("http_proxy");
    EXPECT_EQ(proxy.Requests().size(), 1u);
}
#endif

}  // namespace
}  // namespace lunvexa
