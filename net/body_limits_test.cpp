// A server decides how much it sends and how slowly: every operation keeps
// at most its body limit, the plain fetch gives up at its time limit, and a
// timed access that has given up stops its worker reading.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "net/plain_page_fetch_within.h"
#include "net/web_access.h"
#include "testing/http_test_support.h"

namespace lunvexa {
namespace {

using namespace std::chrono_literals;
using testing::HttpReply;
using testing::Pattern;
using testing::RecordingServer;
using testing::Reply;
using testing::RequestTarget;
using testing::StreamedReply;

constexpr std::size_t kStatusPageLimit = 64u << 10;

struct Operation {
    const char* name;
    std::size_t limit;
    std::function<Bytes(const std::string& address)> fetch;
};

const std::vector<Operation>& Operations() {
    static const std::vector<Operation> operations = {
        {"timed access", kKeptBodyLimit,
         [](const std::string& a) { return WebAccessTimed({.address = a}).body; }},
        {"synchronous access", kKeptBodyLimit,
         [](const std::string& a) { return WebAccessSync({.address = a}).body; }},
        {"plain fetch", kKeptBodyLimit, [](const std::string& a) { return PlainPageFetch(a); }},
        {"page text with the status pages' limit", kStatusPageLimit,
         [](const std::string& a) { return ToBytes(FetchPageText(a, kStatusPageLimit)); }},
    };
    return operations;
}

// Appended rather than concatenated: MinGW's GCC warns falsely (-Wrestrict) on "/" + text.
std::string LengthPath(std::size_t length) {
    std::string path = "/";
    path += std::to_string(length);
    return path;
}

TEST(BodyLimits, ABodyUpToTheLimitIsKeptAndOneByteMoreGivesTheFailedResult) {
    RecordingServer server([](const std::string& request) {
        return HttpReply("HTTP/1.1 200 OK", {},
                         Pattern(std::stoul(RequestTarget(request).substr(1))));
    });
    for (const Operation& op : Operations()) {
        EXPECT_TRUE(op.fetch(server.Address(LengthPath(op.limit))) == Pattern(op.limit)) << op.name;
        EXPECT_EQ(op.fetch(server.Address(LengthPath(op.limit + 1))).size(), 0u) << op.name;
    }
}

// 40 MiB stands in for a body without end: far past every limit and every
// socket buffer, so a client that reads on would get all of it.
TEST(BodyLimits, ABodyWithoutEndIsLeftAtTheLimit) {
    constexpr std::size_t kPieces = 640;
    RecordingServer server(
        [](const std::string&) { return StreamedReply(Pattern(64 << 10), kPieces); });
    std::size_t ended = 0;
    for (const Operation& op : Operations()) {
        EXPECT_EQ(op.fetch(server.Address("/endless")).size(), 0u) << op.name;
        ASSERT_TRUE(server.WaitForStreamsEnded(++ended, 120s)) << op.name;
        EXPECT_EQ(server.StreamsCutShort(), ended)
            << op.name << ": the client read the stream to its end";
    }
}

// The plain fetch and the synchronous access each end within their whole
// time limit, however slowly the page still comes.
TEST(OverallTimeLimit, APageStillArrivingAtTheLimitIsGivenUp) {
    RecordingServer server([](const std::string& request) -> Reply {
        if (RequestTarget(request) == "/stall")
            return {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", Reply::After::Hang};
        if (RequestTarget(request) == "/brief") return StreamedReply("x", 5, 100ms);
        return StreamedReply("x", 100, 100ms);  // 10 s, never slower than curl's low-speed limit
    });
    const struct {
        const char* name;
        std::function<Bytes(const std::string&, std::chrono::milliseconds)> fetch;
    } operations[] = {
        {"plain fetch", [](const std::string& a,
                           std::chrono::milliseconds l) { return PlainPageFetchWithin(a, l); }},
        {"synchronous access",
         [](const std::string& a, std::chrono::milliseconds l) {
             return WebAccessSync({.address = a}, {.timeLimit = l}).body;
         }},
    };
    std::size_t ended = 0, cut = 0;
    for (const auto& op : operations) {
        for (const char* path : {"/drip", "/stall"}) {
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(op.fetch(server.Address(path), 1s).size(), 0u) << op.name << path;
            EXPECT_GE(std::chrono::steady_clock::now() - start, 1s)
                << op.name << path << ": given up before the limit";
        }
        ASSERT_TRUE(server.WaitForStreamsEnded(++ended, 60s)) << op.name;
        EXPECT_EQ(server.StreamsCutShort(), ++cut)
            << op.name << ": the dripping page was read to its end";
        EXPECT_EQ(op.fetch(server.Address("/brief"), 30s), "xxxxx") << op.name;
        ++ended;  // the brief page's stream
    }
}

TEST(TimedAccessWorker, AbandonedAtTheTimeLimitItStopsReading) {
    constexpr std::size_t kPieces = 1000;  // 20 s of it
    RecordingServer server(
        [](const std::string&) { return StreamedReply(Pattern(1024), kPieces, 20ms); });
    EXPECT_EQ(WebAccessTimed({.address = server.Address("/slow")}, {.timeLimit = 1s}).body,
              "超时返回，指定网站不能访问，或者你的网络出现问题，你可以把参数中的＂超时返回＂的值设"
              "置长一些。");
    ASSERT_TRUE(server.WaitForStreamsEnded(1, 60s));
    EXPECT_EQ(server.StreamsCutShort(), 1u) << "the abandoned worker read the stream to its end";
}

}  // namespace
}  // namespace lunvexa
