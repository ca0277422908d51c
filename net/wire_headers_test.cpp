#include <gtest/gtest.h>

#include "net/wire_headers.h"

namespace lunvexa {
namespace {

std::vector<Text> Lines(const std::vector<HeaderField>& fields) {
    std::vector<Text> lines;
    for (const HeaderField& field : fields) lines.push_back(FieldLine(field));
    return lines;
}

TEST(WireHeaders, AddedTextBecomesLines) {
    struct {
        const char* text;
        std::vector<Text> lines;
    } cases[] = {
        {"", {}},
        {"A: 1\r\nB:2\nC :  3 \r\n\r\n", {"A: 1", "B: 2", "C: 3"}},
        {"  X-Lead:\t sp \r\nno colon here\r\n: nameless\r\n", {"X-Lead: sp"}},
        {"A: 1\r\nB: 2\r\na: 3\r\n", {"B: 2", "a: 3"}},
        {"Cookie: k=v\r\n\r\n", {"Cookie: k=v"}},
        {"Last: line", {"Last: line"}},
    };
    for (auto& c : cases) {
        std::vector<HeaderField> list;
        AddReplacing(list, ParseHeaderFields(c.text));
        EXPECT_EQ(Lines(list), c.lines) << c.text;
    }
}

TEST(WireHeaders, RequestFieldsInSendingOrder) {
    struct {
        const char* verb;
        std::size_t bodyLength;
        const char* agent;
        std::vector<Text> acceptTypes;
        const char* added;
        std::vector<Text> lines;
    } cases[] = {
        {"GET", 0, "Agent/1", {}, "Accept: x\r\n", {"User-Agent: Agent/1", "Accept: x"}},
        {"POST", 4, "Agent/1", {}, "", {"Content-Length: 4", "User-Agent: Agent/1"}},
        {"POST", 4, "Agent/1", {}, "Content-Length: 4\r\nUser-Agent: Mine\r\n",
         {"Content-Length: 4", "User-Agent: Mine"}},
        {"GET", 0, "Agent/1", {"Accept: */* \r\n"}, "Accept: */*\r\n\r\n", {"User-Agent: Agent/1", "Accept: */*"}},
    };
    for (auto& c : cases)
        EXPECT_EQ(Lines(RequestFields(c.verb, c.bodyLength, c.agent, c.acceptTypes, c.added)), c.lines) << c.added;
}

TEST(WireHeaders, ReceivedLinesAsReported) {
    struct {
        const char* received;
        const char* reported;
    } statuses[] = {
        {"HTTP/1.1 200 OK\r\n", "HTTP/1.1 200 OK"},
        {"HTTP/1.1 200\r\n", "HTTP/1.1 200 "},
        {"HTTP/1.0 404 Not  Found \r\n", "HTTP/1.0 404 Not  Found "},
        {"HTTP/1.1 302 Found\n", "HTTP/1.1 302 Found"},
    };
    for (auto& c : statuses) EXPECT_EQ(NormalizedStatusLine(c.received), c.reported) << c.received;

    EXPECT_EQ(NormalizedHeaderLine("X-Sp :  v  w \r\n"), Text("X-Sp: v  w"));
    EXPECT_EQ(NormalizedHeaderLine("X-Empty:\r\n"), Text("X-Empty: "));
    EXPECT_EQ(NormalizedHeaderLine("Set-Cookie: a=b; path=/\r\n"), Text("Set-Cookie: a=b; path=/"));
    EXPECT_EQ(NormalizedHeaderLine("garbage\r\n"), std::nullopt);
}

}  // namespace
}  // namespace lunvexa
