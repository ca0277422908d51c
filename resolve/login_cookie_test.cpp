// The login cookie: what a cookie file may hold, and which addresses it goes to.
#include "resolve/login_cookie.h"

#include <gtest/gtest.h>

#include <string>

namespace lunvexa {
namespace {

// Each row is a form users copy and the one line ParseLoginCookie must give for it. A "Cookie:"
// prefix is dropped in either case, and STOKEN is moved after BDUSS. A trailing semicolon, CRLF
// endings, '#' comment lines, blank lines and blanks around '=' are all accepted. For example,
// "Cookie: STOKEN=0f9e; BDUSS=abc\n" gives "BDUSS=abc; STOKEN=0f9e".
TEST(LoginCookie, TheFormsPeopleCopyAreRead) {
    const struct {
        std::string text;
        std::string cookie;
    } table[] = {
        {"BDUSS=abc-_~X; STOKEN=0f9e", "BDUSS=abc-_~X; STOKEN=0f9e"},
        {"Cookie: STOKEN=0f9e; BDUSS=abc\n", "BDUSS=abc; STOKEN=0f9e"},
        {"cookie:BDUSS=abc;", "BDUSS=abc"},
        {"BDUSS=abc\r\nSTOKEN=0f9e\r\n", "BDUSS=abc; STOKEN=0f9e"},
        {"# from the browser\n\n  BDUSS = abc \t\n", "BDUSS=abc"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.text);
        const ParsedLoginCookie parsed = ParseLoginCookie(row.text);
        // ASSERT rather than EXPECT, so a refused row stops before the empty optional is
        // dereferenced; the refusal is streamed so the failure says why.
        ASSERT_TRUE(parsed.cookie) << parsed.refusal;
        EXPECT_EQ(*parsed.cookie, row.cookie);
    }
}

// Whatever could break a Cookie line, or is no cookie of the login, refuses
// the whole text; the refusal never repeats the secret.
TEST(LoginCookie, AnythingElseIsRefusedWithoutShowingTheValue) {
    // Each row below embeds this marker, so the last check can prove that no refusal echoes the
    // value it refused.
    const std::string secret = "s3cr3tV4lue";
    // The rows are: empty text, and STOKEN without BDUSS. Then a lone CR, a NUL, a high byte, DEL
    // and ESC. Then a repeated BDUSS, a foreign cookie name, a part with no '=' and an empty
    // value. Then a blank, comma, quote or backslash inside a value, and an injected header line.
    // Last come a 513-byte value and a text that a comment line pushes past kMostLoginCookieText.
    const std::string table[] = {
        "",
        "STOKEN=" + secret,
        "BDUSS=" + secret + "\rSTOKEN=x",
        std::string("BDUSS=") + secret + '\0' + "x",
        "BDUSS=" + secret + "\x80",
        "BDUSS=" + secret + "\x7f",
        "BDUSS=" + secret + "\x1b",
        "BDUSS=" + secret + "; BDUSS=" + secret,
        "BDUSS=" + secret + "; PTOKEN=" + secret,
        "BDUSS=" + secret + "; " + secret,
        "BDUSS=",
        "BDUSS=" + secret + " x",
        "BDUSS=" + secret + ",x",
        "BDUSS=" + secret + "\"",
        "BDUSS=" + secret + "\\",
        "BDUSS=" + secret + "\n" + "Host: evil",
        "BDUSS=" + std::string(513, 'a'),
        "BDUSS=" + secret + "\n#" + std::string(kMostLoginCookieText, 'a'),
    };
    for (const std::string& text : table) {
        // The trace is cut to 60 bytes so the two long rows do not flood the failure output.
        SCOPED_TRACE(text.substr(0, 60));
        const ParsedLoginCookie parsed = ParseLoginCookie(text);
        EXPECT_FALSE(parsed.cookie);
        // A refusal must also give its reason; no cookie with an empty refusal fails here.
        EXPECT_FALSE(parsed.refusal.empty());
        EXPECT_EQ(parsed.refusal.find(secret), std::string::npos) << parsed.refusal;
    }
}

// These rows check that scheme and host are matched in any case and that an explicit :443 counts
// as the bare https origin. A host under the storage host is accepted. Refused are plain http,
// another port, look-alike hosts before or after the domain, user information behind '@' (also
// after a backslash), other hosts, the home origin, other schemes and an address with no scheme.
TEST(LoginCookie, GoesOnlyOverHttpsToTheServicesHosts) {
    const std::string web = "https://pan.baidu.com", storage = "https://pcs.baidu.com",
                      home = "https://lunvexa-home.invalid";
    const struct {
        std::string address;
        bool goes;
    } service[] = {
        {"https://pan.baidu.com/api/sharedownload?sign=1", true},
        {"HTTPS://PAN.Baidu.COM/share/list", true},
        {"https://pcs.baidu.com/rest/2.0/pcs/file?method=plantcookie", true},
        {"https://d.pcs.baidu.com/file/abc", true},
        {"https://pan.baidu.com:443/x", true},
        {"http://pan.baidu.com/api/sharedownload", false},
        {"http://d.pcs.baidu.com/file/abc", false},
        {"https://pan.baidu.com:8443/x", false},
        {"https://baidu.com.evil.example/", false},
        {"https://evilbaidu.com/", false},
        {"https://pan.baidu.com@evil.example/", false},
        {"https://pan.baidu.com\\@evil.example/", false},
        {"https://real.example/file/abc", false},
        {"https://lunvexa-home.invalid/status", false},
        {"ftp://pan.baidu.com/", false},
        {"pan.baidu.com/", false},
        {"", false},
    };
    for (const auto& row : service) {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(LoginCookieGoesTo(row.address, web, storage, home), row.goes);
    }
    // A local stand-in: its https port only, never its plain one nor the
    // maker's server, even where that is set to the same host and port.
    const struct {
        // Here one origin stands for both web and storage, so only scheme, host and port decide. A
        // home set to that same host and port refuses it whether home is https or http, and an
        // http web origin never lets the cookie go.
        std::string address, web, home;
        bool goes;
    } standIn[] = {
        {"https://127.0.0.1:8443/api/sharedownload", "https://127.0.0.1:8443", home, true},
        {"https://127.0.0.1:9999/api/sharedownload", "https://127.0.0.1:8443", home, false},
        {"http://127.0.0.1:8443/api/sharedownload", "https://127.0.0.1:8443", home, false},
        {"https://127.0.0.1:8080/api/sharedownload", "http://127.0.0.1:8080", home, false},
        {"http://127.0.0.1:8080/api/sharedownload", "http://127.0.0.1:8080", home, false},
        {"https://127.0.0.1:8443/x", "https://127.0.0.1:8443", "https://127.0.0.1:8443", false},
        {"https://127.0.0.1:8443/x", "https://127.0.0.1:8443", "http://127.0.0.1:8443", false},
    };
    for (const auto& row : standIn) {
        SCOPED_TRACE(row.address + " web " + row.web + " home " + row.home);
        EXPECT_EQ(LoginCookieGoesTo(row.address, row.web, row.web, row.home), row.goes);
    }
}

}  // namespace
}  // namespace lunvexa
