/*
 * Table tests for the header helpers of net/wire_headers.h. Added header text is parsed, merged
 * with AddReplacing and compared line by line through FieldLine. Text that could split a value
 * must be refused alike by IsSendableHeaderText, ParseHeaderFields and RequestFields. Further
 * tables cover single built lines, request-line parts, request fields in sending order and
 * received lines as normalised.
 */
#include "net/wire_headers.h"

#include <gtest/gtest.h>

namespace lunvexa {
namespace {

// One-line form of each field, so a whole list compares with a single EXPECT_EQ.
std::vector<Text> Lines(const std::vector<HeaderField>& fields) {
    std::vector<Text> lines;
    for (const HeaderField& field : fields) lines.push_back(FieldLine(field));
    return lines;
}

// Blanks around names and values are trimmed, and lines with no colon or an empty name are
// skipped. A later field replaces one whose name differs only in case and stands after the fields
// between them: A: 1, B: 2, a: 3 leave B: 2, a: 3.
TEST(WireHeaders, AddedTextBecomesLines) {
    struct {
        const char* text;
        std::vector<Text> lines;
    } cases[] = {
        {"", {}},
        {"A: 1\r\nB:2\r\nC :  3 \r\n\r\n", {"A: 1", "B: 2", "C: 3"}},
        {"  X-Lead:\t sp \r\nno colon here\r\n: nameless\r\n", {"X-Lead: sp"}},
        {"A: 1\r\nB: 2\r\na: 3\r\n", {"B: 2", "a: 3"}},
        {"Cookie: k=v\r\n\r\n", {"Cookie: k=v"}},
        {"Last: line", {"Last: line"}},
    };
    for (auto& c : cases) {
        const auto fields = ParseHeaderFields(c.text);
        ASSERT_TRUE(fields) << c.text;
        std::vector<HeaderField> list;
        AddReplacing(list, *fields);
        EXPECT_EQ(Lines(list), c.lines) << c.text;
    }
}

// A line break or NUL anywhere but at the end of a line would let a value
// start a header or a request of its own: such text is refused whole.
TEST(WireHeaders, TextThatCouldSplitAValueIsRefused) {
    // Each entry holds a CR or LF outside a CRLF pair, or a NUL; the NUL entry is given with an
    // explicit length of 9, since a literal NUL would end the C string.
    const std::string_view refused[] = {
        "A: 1\r\nB:2\nC: 3\r\n",
        "Referer: http://h/a\nHost: evil\r\n",
        "Referer: http://h/a\rHost: evil\r\n",
        "A: 1\n",
        "\nA: 1\r\n",
        "A: 1\r",
        "A: 1\r\r\n",
        std::string_view("A: x\0y\r\n", 9),
    };
    for (std::string_view text : refused) {
        EXPECT_FALSE(IsSendableHeaderText(text)) << text;
        EXPECT_EQ(ParseHeaderFields(text), std::nullopt) << text;
        EXPECT_EQ(RequestFields("GET", 0, "Agent/1", {}, text), std::nullopt) << text;
    }
    // A missing final CRLF and blank lines between fields still count as sendable.
    for (std::string_view text : {"", "A: 1", "A: 1\r\n", "A: 1\r\n\r\nB: 2\r\n\r\n"})
        EXPECT_TRUE(IsSendableHeaderText(text)) << text;
}

// Percent-encoded breaks, tabs and quotes stay as written. A raw CR, LF or NUL in the value gives
// no line, and so does a name that is empty or holds a blank, colon or break.
TEST(WireHeaders, ALineIsBuiltOnlyFromASafeValue) {
    struct {
        std::string_view name;
        std::string_view value;
        std::optional<Text> line;
    } cases[] = {
        {"Referer", "http://h/a?b=1&c=%0D%0A", Text("Referer: http://h/a?b=1&c=%0D%0A")},
        {"Cookie", "a=1; b=\"x y\"\t", Text("Cookie: a=1; b=\"x y\"\t")},
        {"X-Empty", "", Text("X-Empty: ")},
        {"Referer", "http://h/x HTTP/1.1\r\nHost: h\r\n\r\nGET /evil", std::nullopt},
        {"Referer", "http://h/\n", std::nullopt},
        {"Cookie", "a=1\rX: y", std::nullopt},
        {"Cookie", std::string_view("a=1\0b", 5), std::nullopt},
        {"", "v", std::nullopt},
        {"Bad Name", "v", std::nullopt},
        {"Bad:Name", "v", std::nullopt},
        {"Bad\r\nName", "v", std::nullopt},
    };
    for (auto& c : cases) {
        EXPECT_EQ(HeaderLine(c.name, c.value), c.line) << c.name << c.value;
        Text text = "A: 1\r\n";
        // A refused line must leave the text untouched; an accepted one is appended followed by
        // CRLF.
        EXPECT_EQ(AppendHeaderLine(text, c.name, c.value), c.line.has_value()) << c.value;
        EXPECT_EQ(text, c.line ? "A: 1\r\n" + *c.line + "\r\n" : Text("A: 1\r\n")) << c.value;
    }
}

TEST(WireHeaders, RequestLinePartsWithoutControls) {
    for (std::string_view safe : {"/", "/a b?c=%0d", "/\xD6\xD0", "host.example"})
        EXPECT_TRUE(IsRequestLineSafe(safe)) << safe;
    for (std::string_view unsafe : {"/a\r\nHost: h", "/a\n", "/a\tb", "/a\x7F", "h\r\nX: 1"})
        EXPECT_FALSE(IsRequestLineSafe(unsafe)) << unsafe;
    EXPECT_FALSE(IsRequestLineSafe(std::string_view("/a\0", 3)));
}

// Expected: Content-Length before User-Agent when there is a body, and User-Agent before Accept.
// Added fields replace generated ones of the same name, an Accept from acceptTypes included.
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
        {"POST",
         4,
         "Agent/1",
         {},
         "Content-Length: 4\r\nUser-Agent: Mine\r\n",
         {"Content-Length: 4", "User-Agent: Mine"}},
        {"GET",
         0,
         "Agent/1",
         {"Accept: */* \r\n"},
         "Accept: */*\r\n\r\n",
         {"User-Agent: Agent/1", "Accept: */*"}},
    };
    for (auto& c : cases) {
        const auto fields = RequestFields(c.verb, c.bodyLength, c.agent, c.acceptTypes, c.added);
        ASSERT_TRUE(fields) << c.added;
        EXPECT_EQ(Lines(*fields), c.lines) << c.added;
    }
}

TEST(WireHeaders, AnAgentOrAcceptTypeThatCouldEndItsLineRefusesTheRequest) {
    EXPECT_EQ(RequestFields("GET", 0, "Agent/1\r\nX: 1", {}, ""), std::nullopt);
    EXPECT_EQ(RequestFields("GET", 0, "Agent/1\n", {}, ""), std::nullopt);
    EXPECT_EQ(RequestFields("GET", 0, "Agent/1", {"*/*\r\nX: 1\r\n"}, ""), std::nullopt);
    // One trailing CRLF is dropped but the blank before it is kept; a second line end or a bare LF
    // refuses the value.
    EXPECT_EQ(AcceptTypeValue("Accept: */* \r\n"), Text("Accept: */* "));
    EXPECT_EQ(AcceptTypeValue("*/*\r\n\r\n"), std::nullopt);
    EXPECT_EQ(AcceptTypeValue("*/*\n"), std::nullopt);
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
    // A status without a reason phrase keeps a trailing blank, inner and trailing spaces stay, and
    // a bare LF ends the line too.
    for (auto& c : statuses) EXPECT_EQ(NormalizedStatusLine(c.received), c.reported) << c.received;

    // Header lines lose blanks before the colon and around the value but keep doubled blanks
    // inside it; a line without a colon gives nothing.
    EXPECT_EQ(NormalizedHeaderLine("X-Sp :  v  w \r\n"), Text("X-Sp: v  w"));
    EXPECT_EQ(NormalizedHeaderLine("X-Empty:\r\n"), Text("X-Empty: "));
    EXPECT_EQ(NormalizedHeaderLine("Set-Cookie: a=b; path=/\r\n"), Text("Set-Cookie: a=b; path=/"));
    EXPECT_EQ(NormalizedHeaderLine("garbage\r\n"), std::nullopt);
}

}  // namespace
}  // namespace lunvexa
