// The aria2.addUri call against the recording server: the exact bytes sent,
// and what comes of each kind of answer, or of none.
#include "command_line/aria2_rpc.h"

#include <gtest/gtest.h>

#include <memory>

#include "testing/recording_server.h"

namespace lunvexa {
namespace {

using testing::HttpReply;
using testing::RecordingServer;
using testing::Reply;

// The out name holds UTF-8 bytes and double quotes, and the address a %2F escape. The request must
// escape the quotes in JSON but keep the other bytes as given.
const Aria2Entry kEntry{
    "http://d.example/file/1?sign=a%2Fb",
    "\xe6\x8a\xa5\xe5\x91\x8a \"1\".pdf",
    {"Cookie: pcsett=y-1", "Referer: http://pan.example/s/1abc", "User-Agent: Lunvexa/1.0"}};

TEST(Aria2Rpc, SendsExactlyTheAddUriCall) {
    RecordingServer server([](const std::string&) {
        return HttpReply("HTTP/1.1 200 OK", {"Content-Type: application/json-rpc"},
                         R"({"id":"lunvexa-3","jsonrpc":"2.0","result":"0123456789abcdef"})");
    });
    const auto rpc = ParseAddress(server.Address("/jsonrpc"));
    ASSERT_TRUE(rpc);
    // The secret holds a quote, which must appear escaped inside "token:…" in the body.
    const auto request = Aria2AddUriRequest(*rpc, "se\"cret", kEntry, 3);
    ASSERT_TRUE(request);
    const std::string body =
        R"({"jsonrpc":"2.0","id":"lunvexa-3","method":"aria2.addUri","params":["token:se\"cret",)"
        R"(["http://d.example/file/1?sign=a%2Fb"],{"out":")"
        "\xe6\x8a\xa5\xe5\x91\x8a"
        R"( \"1\".pdf",)"
        R"("header":["Cookie: pcsett=y-1","Referer: http://pan.example/s/1abc","User-Agent: Lunvexa/1.0"]}]})";
    // The whole request is fixed: POST to the address's path, Host from the server, Content-Length
    // equal to the body's byte count, and Connection: close.
    const std::string expected =
        "POST /jsonrpc HTTP/1.1\r\nHost: " + server.HostPort() +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    EXPECT_EQ(*request, expected);

    // The id 3 matches the request's "lunvexa-3", which the recorded reply echoes.
    const Aria2Answer answer = CallAria2(*rpc, *request, 3);
    EXPECT_EQ(answer.gid, "0123456789abcdef");
    EXPECT_EQ(answer.error, "");
    // The server saw exactly one request, byte for byte the one built, so CallAria2 sends it
    // unchanged and only once.
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], expected);
}

TEST(Aria2Rpc, WithoutASecretNoToken) {
    const auto rpc = ParseAddress("http://127.0.0.1:6800/jsonrpc");
    const auto request = Aria2AddUriRequest(*rpc, "", {"http://d.example/a", "a", {}}, 1);
    ASSERT_TRUE(request);
    // With an empty secret, params start directly with the address list.
    EXPECT_NE(request->find(R"("params":[["http://d.example/a"],{"out":"a"}]})"), std::string::npos)
        << *request;
    EXPECT_EQ(request->find("token:"), std::string::npos);
}

TEST(Aria2Rpc, TheShareFoldersAndMd5GoAlong) {
    const auto rpc = ParseAddress("http://127.0.0.1:6800/jsonrpc");
    const auto request = Aria2AddUriRequest(
        *rpc, "", {"http://d.example/a", "a", {}, {"x", "y"}, "17093f5a946db5c366e85130960450fe"},
        1);
    ASSERT_TRUE(request);
    // Folders join the out name with "/", and the md5 goes as "md5=" plus the hex digest.
    EXPECT_NE(request->find(R"("params":[["http://d.example/a"],{"out":"x/y/a",)"
                            R"("checksum":"md5=17093f5a946db5c366e85130960450fe"}]})"),
              std::string::npos)
        << *request;
}

TEST(Aria2Rpc, EveryFailureIsAnErrorWithoutAnId) {
    struct Case {
        const char* what;
        Reply reply;
        std::string error;
    };
    // Each case gets a fresh server. The gid must stay empty whatever failed, and the error must
    // name the kind of failure.
    const Case cases[] = {
        {"refused",
         HttpReply("HTTP/1.1 400 Bad Request", {},
                   R"({"id":"lunvexa-1","error":{"code":1,"message":"Unauthorized"}})"),
         "Unauthorized (code 1)"},
        {"closed at once", Reply("", Reply::After::Close), "not HTTP"},
        {"cut short", Reply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{", Reply::After::Close),
         "ended early"},
        {"endless", testing::StreamedReply(std::string(4096, ' '), 100), "too long"},
        {"silent", Reply("", Reply::After::Hang), "no whole reply"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingServer server([&](const std::string&) { return c.reply; });
        const auto rpc = ParseAddress(server.Address("/jsonrpc"));
        const auto request = Aria2AddUriRequest(*rpc, "", kEntry, 1);
        // The two-second limit bounds the "silent" case, whose server never answers.
        const Aria2Answer answer = CallAria2(*rpc, *request, 1, std::chrono::seconds(2));
        EXPECT_EQ(answer.gid, "");
        EXPECT_NE(answer.error.find(c.error), std::string::npos) << answer.error;
    }
}

TEST(Aria2Rpc, NobodyListening) {
    std::string address;
    {
        RecordingServer gone([](const std::string&) { return Reply(); });
        address = gone.Address("/jsonrpc");
    }
    const auto rpc = ParseAddress(address);
    const Aria2Answer answer = CallAria2(*rpc, *Aria2AddUriRequest(*rpc, "", kEntry, 1), 1);
    EXPECT_EQ(answer.gid, "");
    EXPECT_NE(answer.error.find("cannot connect"), std::string::npos) << answer.error;
}

}  // namespace
}  // namespace lunvexa
