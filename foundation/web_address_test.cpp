/*
 * Table-driven checks of the address functions: each case gives an input and the expected result,
 * or nothing where the input must be refused. The tables cover fragments, dot segments, user and
 * password, bracketed IPv6 hosts, empty and out-of-range ports, and blank or control bytes in the
 * host, the path and a reference.
 */
#include "foundation/web_address.h"

#include <gtest/gtest.h>

#include <utility>

namespace lunvexa {
namespace {

// "#frag?x" shows the fragment is cut before any query is looked for, "a b" that a space may stay
// in a path but not in a host, and "host:" that an empty port falls back to the scheme's default.
TEST(WebAddress, AddressesSplitIntoTheirParts) {
    struct {
        const char* address;
        // The WebAddress fields in order: scheme, host, port, user, password, objectPath.
        std::optional<WebAddress> parts;
    } cases[] = {
        {"http://host/", WebAddress{"http", "host", 80, "", "", "/"}},
        {"http://host:8080/a/b?c=1&d=2", WebAddress{"http", "host", 8080, "", "", "/a/b?c=1&d=2"}},
        {"https://host/s", WebAddress{"https", "host", 443, "", "", "/s"}},
        {"HTTPS://host:443/s", WebAddress{"https", "host", 443, "", "", "/s"}},
        {"http://who:pw@host:81/x", WebAddress{"http", "host", 81, "who", "pw", "/x"}},
        {"http://host/a/../b", WebAddress{"http", "host", 80, "", "", "/b"}},
        {"http://host/a/./b/../../c/", WebAddress{"http", "host", 80, "", "", "/c/"}},
        {"http://host/../../x?u=/../y", WebAddress{"http", "host", 80, "", "", "/x?u=/../y"}},
        {"http://host/a/..", WebAddress{"http", "host", 80, "", "", "/"}},
        {"http://host", WebAddress{"http", "host", 80, "", "", "/"}},
        {"http://host?q=1", WebAddress{"http", "host", 80, "", "", "/?q=1"}},
        {"http://host/p#frag?x", WebAddress{"http", "host", 80, "", "", "/p"}},
        {"http://host/a b", WebAddress{"http", "host", 80, "", "", "/a b"}},
        {"http://[::1]:8/p", WebAddress{"http", "[::1]", 8, "", "", "/p"}},
        {"http://host:/p", WebAddress{"http", "host", 80, "", "", "/p"}},
        {"host/noscheme", std::nullopt},
        {"", std::nullopt},
        {"ftp://host/f", std::nullopt},
        {"http:///path", std::nullopt},
        {"http://host:0/", std::nullopt},
        {"http://host:65536/", std::nullopt},
        {"http://host:8x/", std::nullopt},
        {"http://ho st/", std::nullopt},
        {"http://host\r\nX: 1/", std::nullopt},
        {"http://host/a\r\nX: 1", std::nullopt},
        {"http://host/a\x7f", std::nullopt},
        {"http://[::1/", std::nullopt},
        {"http://[::1]x/", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseWebAddress(c.address), c.parts) << c.address;
}

TEST(WebAddress, HostAndPortOfAnAuthority) {
    struct {
        const char* authority;
        std::optional<std::pair<const char*, int>> split;
    } cases[] = {
        {"h", std::pair{"h", 80}},
        {"h:8080", std::pair{"h", 8080}},
        {"a:b:81", std::pair{"a:b", 81}},
        {"[::1]", std::pair{"::1", 80}},
        {"[::1]:9", std::pair{"::1", 9}},
        {"h:", std::nullopt},
        {"h:0", std::nullopt},
        {"h:65536", std::nullopt},
        {"h:-1", std::nullopt},
        {":80", std::nullopt},
        {"", std::nullopt},
        {"[::1]:", std::nullopt},
        {"[::1", std::nullopt},
        {"h h:80", std::nullopt},
        {"h\t:80", std::nullopt},
    };
    for (const auto& c : cases) {
        // The default port given is 80, so each case that names no port expects 80.
        const std::optional<HostAndPort> split = SplitHostAndPort(c.authority, 80);
        // A mismatch in presence ends the test here, so the lines below never read an empty
        // result.
        ASSERT_EQ(split.has_value(), c.split.has_value()) << c.authority;
        if (!split) continue;
        EXPECT_EQ(split->host, c.split->first) << c.authority;
        EXPECT_EQ(split->port, c.split->second) << c.authority;
    }
}

TEST(WebAddress, ReferencesResolveAgainstTheirBase) {
    // The base has a user, a password, a port other than 443 and a query, so each case shows which
    // of them the resolved address keeps.
    const WebAddress base = *ParseWebAddress("https://u:p@host:8443/a/b/c?q=1");
    struct {
        const char* reference;
        const char* resolved;  // empty: no address
    } cases[] = {
        {"http://other/x", "http://other/x"},
        {"HTTPS://other:444/y?z", "https://other:444/y?z"},
        {"//third/z", "https://third/z"},
        {"/root?r", "https://u:p@host:8443/root?r"},
        {"d", "https://u:p@host:8443/a/b/d"},
        {"../e/./f", "https://u:p@host:8443/a/e/f"},
        {"?other", "https://u:p@host:8443/a/b/c?other"},
        {"", "https://u:p@host:8443/a/b/c?q=1"},
        {"g#frag", "https://u:p@host:8443/a/b/g"},
        {"javascript:alert(1)", ""},
        {"ftp://host/f", ""},
        {"//", ""},
        {"/x\r\nSet-Cookie: a=1", ""},
    };
    for (const auto& c : cases) {
        const std::optional<WebAddress> resolved = ResolveReference(base, c.reference);
        // A refused reference compares as empty text, which no resolved address can match because
        // its text always begins with the scheme.
        EXPECT_EQ(resolved ? WebAddressText(*resolved) : Text{}, c.resolved) << c.reference;
    }
}

}  // namespace
}  // namespace lunvexa
