// The engine's pure pieces: addresses, request bytes, reply heads, parts,
// pacing and the names tried beside a taken one.
#include <gtest/gtest.h>

#include "transfer/address.h"
#include "transfer/parts.h"
#include "transfer/progress_line.h"
#include "transfer/redirect.h"
#include "transfer/reply.h"
#include "transfer/request.h"

namespace lunvexa {
namespace {

// The agent header line the request builder is expected to send when RequestLines names no agent
// of its own. The ExactBytes cases splice it in so each expected request spells it only once.
constexpr char kAgent[] = "User-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n";

// Each case pins how ParseAddress splits an address. Port 80 is assumed for http and 443 for
// https. The authority keeps the port only when the address wrote one, and keeps the brackets of
// an IPv6 host while host drops them. The scheme matches in any letter case, and each space in the
// path becomes %20.
TEST(Address, AcceptsAndSplits) {
    struct Case {
        const char* address;
        const char* host;
        int port;
        const char* authority;
        const char* path;
        // Defaults to false, so only the https rows set it.
        bool secure = false;
    } cases[] = {
        {"http://example.com/a.exe", "example.com", 80, "example.com", "/a.exe"},
        {"HTTP://Example.com/", "Example.com", 80, "Example.com", "/"},
        {"hTtP://h:8080/d/f?x=1", "h", 8080, "h:8080", "/d/f?x=1"},
        {"http://h/a b/c d.exe", "h", 80, "h", "/a%20b/c%20d.exe"},
        {"http://[::1]:81/x", "::1", 81, "[::1]:81", "/x"},
        {"https://example.com/a.exe", "example.com", 443, "example.com", "/a.exe", true},
        {"HTTPS://h:8443/x", "h", 8443, "h:8443", "/x", true},
        {"https://[::1]/x", "::1", 443, "[::1]", "/x", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto a = ParseAddress(c.address);
        // ASSERT rather than EXPECT, because the lines below dereference the result; a refusal
        // ends the whole test here.
        ASSERT_TRUE(a);
        EXPECT_EQ(a->host, c.host);
        EXPECT_EQ(a->port, c.port);
        EXPECT_EQ(a->authority, c.authority);
        EXPECT_EQ(a->path, c.path);
        EXPECT_EQ(a->secure, c.secure);
    }
}

TEST(Address, Refuses) {
    for (const char* address :
         {"", "http://", "http://host", "http:///x", "https://h", "https:///x", "httpx://h/x",
          "ftp://h/x", "h/x", "http://h:/x", "http://h:0/x", "http://h:65536/x", "http://h:8o/x",
          "http://[::1/x",
          // Bytes that would change the request line or add a header line.
          "http://h/a\rHost: e", "http://h/a\nb", "http://h\r/x", "http://h/\x01", "http://h/a\tb",
          "http://h/\x7f", "http://a b/x", "http://h:80\r\n/x"}) {
        EXPECT_FALSE(ParseAddress(address)) << address;
    }
    EXPECT_FALSE(ParseAddress(std::string_view("http://h/a\0b", 12)));
    EXPECT_FALSE(ParseProxy("proxy\r.lan:3128"));
}

TEST(Address, DefaultRefererAndProxy) {
    EXPECT_EQ(DefaultReferer("http://h/d/e/f.exe"), "http://h/d/e");
    EXPECT_EQ(DefaultReferer("http://h/f.exe"), "http://h");
    auto proxy = ParseProxy("proxy.lan:3128");
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->host, "proxy.lan");
    EXPECT_EQ(proxy->port, 3128);
    // A proxy needs both a host and a port after the colon.
    EXPECT_FALSE(ParseProxy("proxy.lan"));
    EXPECT_FALSE(ParseProxy("proxy.lan:"));
}

// The whole request is compared byte for byte, so header order is part of what is pinned. Direct
// requests send Accept, Referer, the agent, the two no-cache lines and Connection: close. Through
// a proxy the request line carries the absolute address and only Host, the agent, Range and
// Proxy-Connection remain. A nonzero offset adds an open-ended "bytes=N-" range, and Cookie
// follows Range.
TEST(Request, ExactBytes) {
    // The port and the space in this one address make every case check the %20 escape and a Host
    // line that carries the port.
    const Address direct = *ParseAddress("http://Example.com:8080/dir/a b.exe");
    struct Case {
        const char* name;
        RequestLines lines;
        std::string expected;
    } cases[] = {
        {"whole file",
         {direct, 0, "http://Example.com:8080/dir", "", false},
         std::string("GET /dir/a%20b.exe HTTP/1.1\r\n"
                     "Host: Example.com:8080\r\n"
                     "Accept: */*\r\n"
                     "Referer: http://Example.com:8080/dir\r\n") +
             kAgent +
             "Pragma: no-cache\r\n"
             "Cache-Control: no-cache\r\n"
             "Connection: close\r\n"
             "\r\n"},
        {"the agent a storage host expects",
         {direct, 0, "http://ref/x", "", false, -1, "netdisk;11.4.5.14"},
         "GET /dir/a%20b.exe HTTP/1.1\r\n"
         "Host: Example.com:8080\r\n"
         "Accept: */*\r\n"
         "Referer: http://ref/x\r\n"
         "User-Agent: netdisk;11.4.5.14\r\n"
         "Pragma: no-cache\r\n"
         "Cache-Control: no-cache\r\n"
         "Connection: close\r\n"
         "\r\n"},
        {"later part after a redirect with a cookie",
         {direct, 5242880, "http://ref/x", "sid=a1", false},
         std::string("GET /dir/a%20b.exe HTTP/1.1\r\n"
                     "Host: Example.com:8080\r\n"
                     "Accept: */*\r\n"
                     "Referer: http://ref/x\r\n") +
             kAgent +
             "Range: bytes=5242880-\r\n"
             "Cookie: sid=a1\r\n"
             "Pragma: no-cache\r\n"
             "Cache-Control: no-cache\r\n"
             "Connection: close\r\n"
             "\r\n"},
        {"through a proxy",
         {direct, 0, "http://Example.com:8080/dir", "", true},
         std::string("GET http://Example.com:8080/dir/a%20b.exe HTTP/1.1\r\n"
                     "Host: Example.com:8080\r\n") +
             kAgent +
             "Proxy-Connection: Keep-Alive\r\n"
             "\r\n"},
        {"later part through a proxy",
         {direct, 99, "", "", true},
         std::string("GET http://Example.com:8080/dir/a%20b.exe HTTP/1.1\r\n"
                     "Host: Example.com:8080\r\n") +
             kAgent +
             "Range: bytes=99-\r\n"
             "Proxy-Connection: Keep-Alive\r\n"
             "\r\n"},
        {"the length of a file to continue",
         {direct, 0, "http://ref/x", "", false, 0},
         std::string("GET /dir/a%20b.exe HTTP/1.1\r\n"
                     "Host: Example.com:8080\r\n"
                     "Accept: */*\r\n"
                     "Referer: http://ref/x\r\n") +
             kAgent +
             "Range: bytes=0-0\r\n"
             "Pragma: no-cache\r\n"
             "Cache-Control: no-cache\r\n"
             "Connection: close\r\n"
             "\r\n"},
    };
    // The case name is printed with a mismatch so the failing shape of request is known.
    for (const auto& c : cases) EXPECT_EQ(BuildRequest(c.lines), c.expected) << c.name;
}

TEST(Reply, Head) {
    auto h = ParseReplyHead(
        "HTTP/1.1 302 Found\r\nlocation:  http://b/x \r\nSet-Cookie: a=1; Path=/\r\n"
        "Set-Cookie: b=2\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->status, 302);
    EXPECT_EQ(h->location, "http://b/x");
    EXPECT_EQ(h->setCookie, "a=1; Path=/");
    EXPECT_EQ(h->contentLength, 0);

    // Bare LF line ends are accepted, and a Content-Range total of 3000000000 must survive, past
    // the range of a 32-bit int.
    h = ParseReplyHead("HTTP/1.0 206 Partial\nContent-Range: bytes 10-19/3000000000\n\n");
    ASSERT_TRUE(h);
    ASSERT_TRUE(h->contentRange);
    EXPECT_EQ(h->contentRange->first, 10);
    EXPECT_EQ(h->contentRange->last, 19);
    EXPECT_EQ(h->contentRange->total, 3000000000LL);

    // Content-Length is expected as nullopt when it is absent, when chunked transfer coding also
    // appears, when given twice with different values, and when negative or not all digits. A
    // value of 5000000000 is kept whole.
    struct LengthCase {
        const char* head;
        std::optional<std::int64_t> length;
    } lengths[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\n", 5000000000LL},
        {"HTTP/1.1 200 OK\r\n\r\n", std::nullopt},
        {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\nTransfer-Encoding: chunked\r\n\r\n",
         std::nullopt},
        {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\nContent-Length: 13\r\n\r\n", std::nullopt},
        {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", std::nullopt},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\n", std::nullopt},
    };
    for (const auto& c : lengths) {
        auto parsed = ParseReplyHead(c.head);
        ASSERT_TRUE(parsed) << c.head;
        EXPECT_EQ(parsed->contentLength, c.length) << c.head;
    }
    // Refused: an empty head, a status line not starting with HTTP/, a status with a non-digit,
    // and a four-digit status.
    for (const char* bad :
         {"", "ICY 200 OK\r\n\r\n", "HTTP/1.1 2x0 OK\r\n\r\n", "HTTP/1.1 2000\r\n\r\n"})
        EXPECT_FALSE(ParseReplyHead(bad)) << bad;

    // HeadLength counts bytes through the empty line: 17 for the status line, 6 for "A: b\r\n" and
    // 2 for the end, 25 in all. With LF endings it is 16+5+1 = 22, and 0 means the head is not
    // complete yet.
    EXPECT_EQ(HeadLength("HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody"), 25u);
    EXPECT_EQ(HeadLength("HTTP/1.1 200 OK\nA: b\n\nbody"), 22u);
    EXPECT_EQ(HeadLength("HTTP/1.1 200 OK\r\nA: b\r\n"), 0u);
}

// The head's end found while the head arrives in pieces, its empty line
// possibly split between them, with the search resumed where it stood.
TEST(Reply, HeadLengthSoFar) {
    // The 60000-byte line makes this head too long for the split loop below, which only runs under
    // 100 bytes. Only the byte-at-a-time loop runs, and it checks that a long head is found
    // without searching again from the start.
    const std::string longLine = "X-Padding: " + std::string(60000, 'p') + "\r\n";
    // Mixed endings are covered: "\n\r\n" ends a head, "\r\n\r" does not yet, and a head may be
    // nothing but its empty line.
    const std::string heads[] = {
        "HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody",
        "HTTP/1.1 200 OK\nA: b\n\nbody\n\n",
        "HTTP/1.1 200 OK\r\nA: b\n\r\n",
        "HTTP/1.1 200 OK\r\n\r",
        "\n\n",
        "\r\n\r\n",
        "HTTP/1.1 200 OK\r\nA: b\r\n",
        "HTTP/1.1 200 OK\r\n" + longLine + "\r\nbody",
    };
    for (const std::string& data : heads) {
        SCOPED_TRACE(data.substr(0, 40));
        const std::size_t whole = HeadLength(data);
        // Every split into two pieces, and one byte at a time.
        for (std::size_t cut = 0; cut <= data.size() && data.size() < 100; ++cut) {
            // scanned starts at 0 for each cut. The second call gets the counter the first call
            // left, so it resumes rather than restarts.
            std::size_t scanned = 0;
            const std::size_t first =
                HeadLengthSoFar(std::string_view(data).substr(0, cut), scanned);
            EXPECT_EQ(first, HeadLength(std::string_view(data).substr(0, cut))) << cut;
            // Only a first piece without the end is continued; once the end is found, the first
            // answer stands.
            if (first == 0) {
                EXPECT_EQ(HeadLengthSoFar(data, scanned), whole) << cut;
            }
        }
        // One counter serves every growing prefix, as a caller would keep it while bytes arrive
        // one at a time.
        std::size_t scanned = 0;
        for (std::size_t size = 1; size <= data.size(); ++size) {
            const std::string_view soFar = std::string_view(data).substr(0, size);
            const std::size_t found = HeadLengthSoFar(soFar, scanned);
            ASSERT_EQ(found, HeadLength(soFar)) << size;
            if (found != 0) break;
            // The next piece is searched from near the end, not from the start.
            ASSERT_GE(scanned + 2, size) << size;
        }
    }
}

// ReadBodySpan(head, from, known) takes the offset asked for and the total already known (0 when
// none). When the kind carries a span, to is the exclusive end: bytes 100-199 give from 100 and to
// 200. A 206 without Content-Range fits only when its Content-Length equals known minus from
// (1000-100 = 900). A 200 answering a range is taken as the whole file only when its length equals
// known.
TEST(Reply, BodySpan) {
    // 3000000000 and the range start 2147483648 both lie past what a signed 32-bit offset holds.
    const std::int64_t big = 3'000'000'000LL;
    struct Case {
        const char* name;
        const char* head;
        std::int64_t from, known;
        BodySpan::Kind kind;
        std::int64_t spanFrom = 0, spanTo = 0, total = 0;
    } cases[] = {
        {"first reply", "HTTP/1.1 200 OK\r\nContent-Length: 3000000000\r\n\r\n", 0, 0,
         BodySpan::Fits, 0, big, big},
        {"first reply without length", "HTTP/1.1 200 OK\r\n\r\n", 0, 0, BodySpan::NoLength},
        {"range", "HTTP/1.1 206 P\r\nContent-Range: bytes 2147483648-2999999999/3000000000\r\n\r\n",
         2147483648LL, big, BodySpan::Fits, 2147483648LL, big, big},
        {"short range", "HTTP/1.1 206 P\r\nContent-Range: bytes 100-199/1000\r\n\r\n", 100, 1000,
         BodySpan::Fits, 100, 200, 1000},
        {"range of another length", "HTTP/1.1 206 P\r\nContent-Range: bytes 100-1099/1100\r\n\r\n",
         100, 1000, BodySpan::Disagrees},
        {"range from elsewhere", "HTTP/1.1 206 P\r\nContent-Range: bytes 0-999/1000\r\n\r\n", 100,
         1000, BodySpan::Disagrees},
        {"range length against its span",
         "HTTP/1.1 206 P\r\nContent-Range: bytes 100-999/1000\r\nContent-Length: 5\r\n\r\n", 100,
         1000, BodySpan::Disagrees},
        {"range without a range line, right length",
         "HTTP/1.1 206 P\r\nContent-Length: 900\r\n\r\n", 100, 1000, BodySpan::Fits, 100, 1000,
         1000},
        {"range without a range line, other length", "HTTP/1.1 206 P\r\nContent-Length: 90\r\n\r\n",
         100, 1000, BodySpan::Disagrees},
        {"whole file for a range", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", 100, 1000,
         BodySpan::WholeFileInstead, 0, 1000, 1000},
        {"whole file of another length", "HTTP/1.1 200 OK\r\nContent-Length: 999\r\n\r\n", 100,
         1000, BodySpan::Disagrees},
        {"whole file without length for a range", "HTTP/1.1 200 OK\r\n\r\n", 100, 1000,
         BodySpan::Disagrees},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The head is dereferenced unchecked; every case's head parses.
        BodySpan s = ReadBodySpan(*ParseReplyHead(c.head), c.from, c.known);
        EXPECT_EQ(s.kind, c.kind);
        // The span is checked only for the two kinds that carry one.
        if (c.kind == BodySpan::Fits || c.kind == BodySpan::WholeFileInstead) {
            EXPECT_EQ(s.from, c.spanFrom);
            EXPECT_EQ(s.to, c.spanTo);
            EXPECT_EQ(s.total, c.total);
        }
    }
}

TEST(Reply, Redirect) {
    // The referer is derived from the new location the way DefaultReferer trims it, and the cookie
    // keeps only what precedes the first ';' ("s=1; Path=/" gives "s=1"). The kept cookie may be
    // 4086 bytes ("s=" plus 4084) but not 4087. The NUL case passes length 40 so the NUL stays in
    // the head.
    struct Case {
        const char* name;
        std::string head;
        const char* authority;  // empty: refused
        const char* path = "";
        const char* referer = "";
        std::string cookie = "";
    } cases[] = {
        {"with a cookie",
         "HTTP/1.1 302 F\r\nLocation: http://b:81/d/x.bin\r\nSet-Cookie: s=1; Path=/\r\n\r\n",
         "b:81", "/d/x.bin", "http://b:81/d", "s=1"},
        {"without a cookie", "HTTP/1.1 301 M\r\nLocation: http://b/x\r\n\r\n", "b", "/x",
         "http://b", ""},
        {"to https", "HTTP/1.1 302 F\r\nLocation: https://b/x\r\n\r\n", "b", "/x", "https://b", ""},
        {"upper-case https", "HTTP/1.1 302 F\r\nLocation: HTTPS://b/x\r\n\r\n", ""},
        {"relative", "HTTP/1.1 302 F\r\nLocation: /x\r\n\r\n", ""},
        {"no Location", "HTTP/1.1 302 F\r\n\r\n", ""},
        {"CR in Location", "HTTP/1.1 302 F\r\nLocation: http://b/x\rHost: e\r\n\r\n", ""},
        {"NUL in Location", std::string("HTTP/1.1 302 F\r\nLocation: http://b/\0\r\n\r\n", 40), ""},
        {"CR in Set-Cookie",
         "HTTP/1.1 302 F\r\nLocation: http://b/x\r\nSet-Cookie: s=1\rX: y\r\n\r\n", ""},
        {"control past the cookie's part",
         "HTTP/1.1 302 F\r\nLocation: http://b/x\r\nSet-Cookie: s=1; \x1b\r\n\r\n", ""},
        {"cookie of 4087 bytes",
         "HTTP/1.1 302 F\r\nLocation: http://b/x\r\nSet-Cookie: s=" + std::string(4085, 'v') +
             "\r\n\r\n",
         ""},
        {"cookie of 4086 bytes",
         "HTTP/1.1 302 F\r\nLocation: http://b/x\r\nSet-Cookie: s=" + std::string(4084, 'v') +
             "\r\n\r\n",
         "b", "/x", "http://b", "s=" + std::string(4084, 'v')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto head = ParseReplyHead(c.head);
        ASSERT_TRUE(head);
        Redirect r = ReadRedirect(*head, false);
        // An empty authority marks a refused case. The refusal must be non-empty and contain no
        // control byte.
        if (!*c.authority) {
            EXPECT_FALSE(r.to);
            EXPECT_FALSE(r.refusal.empty());
            EXPECT_FALSE(HasControlByte(r.refusal));
            continue;
        }
        // On failure the refusal text is printed to say why the redirect was refused.
        ASSERT_TRUE(r.to) << r.refusal;
        EXPECT_EQ(r.to->authority, c.authority);
        EXPECT_EQ(r.to->path, c.path);
        EXPECT_EQ(r.referer, c.referer);
        EXPECT_EQ(r.cookie, c.cookie);
    }
}

// From https, any http location is refused, even one naming port 443, and no cookie is carried.
// From http, both schemes are followed.
TEST(Reply, RedirectFromHttpsStaysOnHttps) {
    const struct {
        bool fromSecure;
        const char* location;
        bool followed;
    } cases[] = {
        {true, "https://b/x", true}, {true, "http://b/x", false},  {true, "http://b:443/x", false},
        {false, "http://b/x", true}, {false, "https://b/x", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        auto head = ParseReplyHead(std::string("HTTP/1.1 302 F\r\nLocation: ") + c.location +
                                   "\r\nSet-Cookie: s=1\r\n\r\n");
        ASSERT_TRUE(head);
        const Redirect r = ReadRedirect(*head, c.fromSecure);
        EXPECT_EQ(r.to.has_value(), c.followed) << r.refusal;
        if (!c.followed) {
            EXPECT_NE(r.refusal.find("to plain http"), std::string::npos) << r.refusal;
            EXPECT_EQ(r.cookie, "") << "nothing of the reply is carried on";
        }
    }
}

// Parts must run contiguously from 0 to total, with sizes differing by at most one byte: 20483
// over 5 gives 4097, 4097, 4097, 4096, 4096. Below 20480 bytes there is one part. Zero connections
// count as one, and 1000 connections over 1 GiB give 64 parts.
TEST(Parts, NearlyEqualAndContiguous) {
    struct Case {
        std::int64_t total;
        int connections;
        std::size_t parts;
    } cases[] = {
        {1, 5, 1},     {20479, 5, 1},   {20480, 5, 5},        {20480, 0, 1},
        {20483, 5, 5}, {1000000, 1, 1}, {5368709123LL, 5, 5}, {1 << 30, 1000, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.total) + " over " + std::to_string(c.connections));
        auto parts = SplitIntoParts(c.total, c.connections);
        ASSERT_EQ(parts.size(), c.parts);
        EXPECT_EQ(parts.front().start, 0);
        EXPECT_EQ(parts.back().end, c.total);
        // smallest starts at total and largest at 0, so the first part sets both.
        std::int64_t smallest = c.total, largest = 0;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) {
                EXPECT_EQ(parts[i].start, parts[i - 1].end);
            }
            smallest = std::min(smallest, parts[i].end - parts[i].start);
            largest = std::max(largest, parts[i].end - parts[i].start);
        }
        EXPECT_LE(largest - smallest, 1);
    }
}

// Allowance(limit, connections, nowMs, &wait) is one connection's share of the second it is in:
// 3000/3 = 1000 at 10000 ms. After Count(600) in that second, 400 is left. After 400 more it is 0,
// and wait is the milliseconds until the second ends, 11000-10250 = 750. At 11000 the count starts
// over, and the share becomes 3000/2 = 1500.
TEST(Parts, PacerSharesTheLimitPerSecond) {
    Pacer p;
    std::int64_t wait = -1;
    // 3000 bytes a second over 3 connections: 1000 each.
    EXPECT_EQ(p.Allowance(3000, 3, 10'000, &wait), 1000);
    p.Count(600);
    EXPECT_EQ(p.Allowance(3000, 3, 10'100, &wait), 400);
    p.Count(400);
    EXPECT_EQ(p.Allowance(3000, 3, 10'250, &wait), 0);
    EXPECT_EQ(wait, 750);
    // A new second, and one connection fewer.
    EXPECT_EQ(p.Allowance(3000, 2, 11'000, &wait), 1500);
}

// The number goes before the last extension of the file name. A dot in a folder (/a.b/file) or a
// leading dot (.profile) is no extension, so the number is appended; in x.tar.gz only .gz counts.
// Both separators are recognised.
TEST(Parts, NumberedNames) {
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        {"C:\\dir\\UP.tmp", "C:\\dir\\UP(7).tmp"},
        {"/a.b/file", "/a.b/file(7)"},
        {"/d/.profile", "/d/.profile(7)"},
        {"/d/x.tar.gz", "/d/x.tar(7).gz"},
        // 81 5C is one double-byte character, not a folder separator.
        {"C:\\d\\\x81\x5C"
         "a.exe",
         "C:\\d\\\x81\x5C"
         "a(7).exe"},
        {"C:\\d.x\\\x81\x5C", "C:\\d.x\\\x81\x5C(7)"},
        // Paths are UTF-8: a character of three bytes hides no dot or separator.
        {"/d/\xE6\x96\x87.txt", "/d/\xE6\x96\x87(7).txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(NumberedName(c.path, 7), c.expected) << c.path;
}

// The folder keeps everything through the last separator, the separator included; a bare name
// gives an empty folder.
TEST(Parts, FolderOf) {
    struct Case {
        const char* path;
        const char* folder;
    } cases[] = {
        {"/tmp/d/UP.tmp", "/tmp/d/"},
        {"UP.tmp", ""},
        {"/UP.tmp", "/"},
        {"C:\\dir\\UP.tmp", "C:\\dir\\"},
        {"C:\\d\\\x81\x5C"
         "a.exe",
         "C:\\d\\"},
        {"/d/\xE6\x96\x87/x.bin", "/d/\xE6\x96\x87/"},
    };
    for (const auto& c : cases) EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
}

// Sizes use binary units with one decimal (1536 is 1.5 KiB), and durations show hours only when
// needed. Half of 1 MiB at 256 KiB/s leaves 512 KiB, so two seconds, "0:02". The bar line fills
// exactly 60 columns, with the percentage two columns past ']'. With no total, the "of" part and
// the time left are dropped.
TEST(ProgressLine, Figures) {
    EXPECT_EQ(HumanBytes(812), "812 B");
    EXPECT_EQ(HumanBytes(1536), "1.5 KiB");
    EXPECT_EQ(HumanBytes(3.0 * 1024 * 1024 * 1024), "3.0 GiB");
    EXPECT_EQ(HumanDuration(7.4), "0:07");
    EXPECT_EQ(HumanDuration(3723), "1:02:03");
    EXPECT_EQ(HumanDuration(-1), "--:--");
    ProgressFigures half{512 * 1024, 1024 * 1024, 256 * 1024};
    EXPECT_EQ(ProgressPlainLine(half), "50% 512.0 KiB of 1.0 MiB, 256.0 KiB/s, 0:02 left");
    std::string bar = ProgressBarLine(half, 60);
    EXPECT_EQ(bar.size(), 60u);
    EXPECT_EQ(bar.find("50%"), bar.find(']') + 2);
    EXPECT_EQ(ProgressPlainLine({0, 0, 0}), "0% 0 B, 0 B/s, --:-- left");
}

}  // namespace
}  // namespace lunvexa
