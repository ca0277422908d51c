// The recording server itself: it must outlast every client the tests make.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <thread>
#include <vector>

#include "foundation/unique_socket.h"
#include "testing/http_test_support.h"

namespace lunvexa {
namespace {

using testing::HttpReply;
using testing::Pattern;
using testing::RecordingServer;

#ifndef _WIN32
// A client that has gone when its answer is sent costs the server that
// answer, never the test program its life (a write to a closed socket
// raises SIGPIPE unless the send says otherwise).
TEST(RecordingServer, AClientGoneBeforeItsAnswerEndsNothing) {
    {
        RecordingServer server([](const std::string&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return HttpReply("HTTP/1.1 200 OK", {}, Pattern(1 << 20));
        });
        for (int i = 0; i < 3; ++i) {
            const UniqueSocket client(::socket(AF_INET, SOCK_STREAM, 0));
            ASSERT_TRUE(client);
            const int fd = client.get();
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<std::uint16_t>(server.Port()));
            ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            const std::string request = "GET /gone HTTP/1.1\r\nHost: h\r\n\r\n";
            ASSERT_EQ(::send(fd, request.data(), request.size(), 0),
                      static_cast<ssize_t>(request.size()));
        }
        for (int wait = 0; wait < 200 && server.Requests().size() < 3; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(server.Requests().size(), 3u);
        std::this_thread::sleep_for(
            std::chrono::milliseconds(500));  // the answers go out meanwhile
    }
    SUCCEED() << "still running";
}
#endif

// A script of replies by target: the first entry whose prefix begins the
// target answers, a prefix further on in the target does not, and a target
// that no entry begins gets 404.
TEST(RecordingServer, RepliesByTheBeginningOfTheTarget) {
    const std::vector<testing::TargetReply> replies = {
        {"/s/", HttpReply("HTTP/1.1 200 OK", {}, "share")},
        {"/share/list", HttpReply("HTTP/1.1 200 OK", {}, "list")},
        {"/share", HttpReply("HTTP/1.1 302 Found", {}, "other")},
    };
    const struct {
        const char* request;
        const char* statusLine;
        const char* body;
    } cases[] = {
        {"GET /s/1abc HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "share"},
        {"GET /share/list?dir=/s/ HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "list"},
        {"POST /share/verify HTTP/1.1\r\n\r\n", "HTTP/1.1 302 Found", "other"},
        {"GET /api/s/ HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", ""},
        {"GET /s HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(testing::ReplyByTarget(c.request, replies).bytes,
                  HttpReply(c.statusLine, {}, c.body).bytes)
            << c.request;
}

}  // namespace
}  // namespace lunvexa
