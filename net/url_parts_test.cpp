#include "net/url_parts.h"

#include <gtest/gtest.h>

namespace lunvexa {
namespace {

struct UrlCase {
    const char* address;
    const char* host;
    const char* path;
    int port;
};

const UrlCase kUrlCases[] = {
    {"http://Host:8080/a/b?c=1", "host", "/a/b?c=1", 8080},
    {"http://host", "host", "/", 80},
    {"Host:81/x", "host", "/x", 81},
    {"HTTP://host:81/a", "http", "//host:81/a", 81},
    {"https://host:8443/x", "host", "/x", 8443},
    {"https://host/x", "host", "/x", 443},
    {"https://host", "host", "/", 443},
    {"http://host/?next=https://other:9/", "host", "/?next=https://other:9/", 80},
    {"http://user:secret@host/", "user", "/", 0},
    {"http://host:/x", "host", "/x", 0},
    {"http://host/?next=http://other/", "host", "/?next=http://other/", 80},
    {"http://t/x", "t", "//t/x", 80},
    {"", "", "/", 80},
    // A port beyond what 32 bits hold names no port.
    {"http://host:99999999999/", "host", "/", 0},
    {"http://host:70000/", "host", "/", 70000},
    // Full-width digits read as digits.
    {"http://host:８１/", "host", "/", 81},
    // A "/" that is the second byte of a double-byte character does not end
    // the host.
    {"http://\x81/x/y", "\x81/x", "/y", 80},
};

TEST(UrlParts, EdgeTable) {
    for (const UrlCase& c : kUrlCases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(UrlHost(c.address), c.host);
        EXPECT_EQ(UrlPath(c.address), c.path);
        EXPECT_EQ(UrlPort(c.address), c.port);
    }
}

TEST(UrlParts, SchemeIsTheAddressesOwn) {
    const struct {
        const char* address;
        const char* scheme;
        bool secure;
    } cases[] = {
        {"https://h/", "https", true},
        {"HTTPS://h/", "https", true},
        {"http://h/?next=https://o/", "http", false},
        {"x.y+z-1://h", "x.y+z-1", false},
        {" https://h/", "", false},
        {"://h", "", false},
        {"1https://h", "", false},
        {"ht tps://h", "", false},
        {"https:/h", "", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UrlScheme(c.address), c.scheme) << c.address;
        EXPECT_EQ(IsSecureAddress(c.address), c.secure) << c.address;
    }
}

}  // namespace
}  // namespace lunvexa
