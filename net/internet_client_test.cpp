#include "net/internet_client.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "net/web_access.h"
#include "testing/http_test_support.h"

namespace lunvexa {
namespace {

using testing::HttpReply;
using testing::RecordingServer;

// One GET through the client with the flags given; the body.
Bytes Get(const RecordingServer& server, const Text& path, std::uint32_t flags) {
    auto session = InternetSession::Open("Probe/1", AccessType::Direct);
    auto connection = InternetConnection::Open(*session, "127.0.0.1", server.Port());
    auto request = InternetRequest::Open(*connection, "GET", path, "HTTP/1.1", {}, flags);
    request->Send("", {});
    Bytes body;
    char buffer[512];
    std::size_t count = 0;
    while (request->Read(buffer, sizeof buffer, count) && count > 0) body.append(buffer, count);
    return body;
}

TEST(InternetClient, NoCookiesFlagNeitherStoresNorSends) {
    RecordingServer server([](const std::string& request) {
        if (testing::RequestTarget(request) == "/nc/set")
            return HttpReply("HTTP/1.1 200 OK", {"Set-Cookie: unseen=1; path=/nc"}, "set");
        return HttpReply("HTTP/1.1 200 OK", {}, "ok");
    });
    EXPECT_EQ(Get(server, "/nc/set", kFlagReload | kFlagNoCookies), "set");
    EXPECT_EQ(Get(server, "/nc/next", kFlagReload), "ok");
    EXPECT_EQ(server.LastRequest().find("Cookie"), std::string::npos) << server.LastRequest();

    ASSERT_TRUE(SetStoredCookie("http://127.0.0.1", "stored", "1; path=/nc"));
    Get(server, "/nc/again", kFlagReload | kFlagNoCookies);
    EXPECT_EQ(server.LastRequest().find("Cookie"), std::string::npos) << server.LastRequest();
    Get(server, "/nc/again", kFlagReload);
    EXPECT_NE(server.LastRequest().find("\r\nCookie: stored=1\r\n"), std::string::npos)
        << server.LastRequest();
}

// A server that answers every request with a redirect to itself would keep
// the client asking for ever; the request fails after as many redirects as
// the other build follows.
TEST(InternetClient, ARedirectToItselfFails) {
    RecordingServer server([](const std::string&) {
        return HttpReply("HTTP/1.1 302 Found", {"Location: /loop"}, "");
    });
    auto session = InternetSession::Open("Probe/1", AccessType::Direct);
    auto connection = InternetConnection::Open(*session, "127.0.0.1", server.Port());
    auto request = InternetRequest::Open(*connection, "GET", "/loop", "HTTP/1.1", {}, kFlagReload);
    EXPECT_FALSE(request->Send("", {}));
}

TEST(InternetClient, AddressesSplitIntoTheirParts) {
    struct {
        const char* address;
        bool splits;
        CrackedUrl parts;
    } cases[] = {
        {"http://host/", true, {"http", "host", 80, "", "", "/"}},
        {"http://host:8080/a/b?c=1&d=2", true, {"http", "host", 8080, "", "", "/a/b?c=1&d=2"}},
        {"https://host/s", true, {"https", "host", 443, "", "", "/s"}},
        {"http://who:pw@host:81/x", true, {"http", "host", 81, "who", "pw", "/x"}},
        {"http://host/a/../b", true, {"http", "host", 80, "", "", "/b"}},
        {"host/noscheme", false, {}},
        {"", false, {}},
    };
    for (auto& c : cases) {
        const std::optional<CrackedUrl> parts = CanonicalizeAndCrackUrl(c.address);
        ASSERT_EQ(parts.has_value(), c.splits) << c.address;
        if (!parts) continue;
        EXPECT_EQ(parts->scheme, c.parts.scheme) << c.address;
        EXPECT_EQ(parts->host, c.parts.host) << c.address;
        EXPECT_EQ(parts->port, c.parts.port) << c.address;
        EXPECT_EQ(parts->user, c.parts.user) << c.address;
        EXPECT_EQ(parts->password, c.parts.password) << c.address;
        EXPECT_EQ(parts->objectPath, c.parts.objectPath) << c.address;
    }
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
