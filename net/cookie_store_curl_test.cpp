/*
 * Checks the cookie store against files, lines added by hand and a local server: which stored
 * value a request would carry, that Save writes only lasting cookies into private folders and a
 * private file, where the default file lies, and that no way into the store keeps a cookie for a
 * public suffix. The file, Add, SetStoredCookie, libcurl's own reading of Set-Cookie and the
 * operations' capture are each tried. Several tests share the process store and its default file,
 * so each cookie name is used by one case only, and the server test first makes sure that file
 * lies under XDG_STATE_HOME.
 */
#include "net/cookie_store_curl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "net/internet_client.h"
#include "net/web_access.h"
#include "testing/http_test_support.h"
#include "testing/scratch_folder.h"

namespace lunvexa {
namespace {

namespace fs = std::filesystem;
using testing::HttpReply;
using testing::RecordingServer;

// Permission bits only; a failed stat leaves them 0.
unsigned Mode(const fs::path& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// The whole file as text, empty when it cannot be opened.
std::string Contents(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream all;
    all << file.rdbuf();
    return all.str();
}

TEST(CurlCookieStore, TheCookieARequestWouldCarry) {
    // Lines for a host-only cookie, a subdomain cookie on a deeper path with a far expiry, an
    // HttpOnly one, a secure one, one expired at 100, a foreign one, one for a child host and one
    // for the parent without the subdomain flag.
    const std::vector<std::string> lines = {
        "pan.example.com\tFALSE\t/\tFALSE\t0\tBDCLND\thost",
        ".example.com\tTRUE\t/share\tFALSE\t4102444800\tBDCLND\tdeeper",
        "#HttpOnly_.example.com\tTRUE\t/\tFALSE\t0\tonly\thttp",
        "pan.example.com\tFALSE\t/\tTRUE\t0\tsafe\ttls",
        "pan.example.com\tFALSE\t/\tFALSE\t100\told\tgone",
        "other.com\tFALSE\t/\tFALSE\t0\tBDCLND\tforeign",
        "x.pan.example.com\tFALSE\t/\tFALSE\t0\tchild\tnot-up",
        "example.com\tFALSE\t/\tFALSE\t0\tparent\tnot-down",
    };
    const struct {
        const char* host;
        const char* path;
        bool secure;
        const char* name;
        std::optional<std::string> value;
    } cases[] = {
        {"pan.example.com", "/", false, "BDCLND", "host"},
        {"PAN.example.com", "/share/verify", false, "BDCLND", "deeper"},
        {"pan.example.com", "/shared", false, "BDCLND", "host"},
        {"www.example.com", "/share", false, "BDCLND", "deeper"},
        {"pan.example.com", "/", false, "only", "http"},
        {"pan.example.com", "/", false, "safe", std::nullopt},
        {"pan.example.com", "/", true, "safe", "tls"},
        {"pan.example.com", "/", false, "old", std::nullopt},
        {"other.com", "/", false, "BDCLND", "foreign"},
        {"pan.example.com", "/", false, "child", std::nullopt},
        {"pan.example.com", "/", false, "parent", std::nullopt},
        {"example.com", "/", false, "parent", "not-down"},
        {"pan.example.com", "/", false, "missing", std::nullopt},
    };
    // now is 1000, so "old" has expired. For "PAN.example.com/share/verify" the host is lowered
    // and "/share", 6 bytes, beats "/", 1 byte.
    for (const auto& c : cases)
        EXPECT_EQ(NetscapeCookieFor(lines, c.host, c.path, c.secure, c.name, 1000), c.value)
            << c.host << c.path << " " << c.name;
}

TEST(CurlCookieStore, LastingCookiesOutliveTheStoreInAPrivateFile) {
    const testing::ScratchFolder scratch("lunvexa-cookies-");
    // Two folder levels that do not exist yet, so Save must make them.
    const fs::path file = scratch.Folder() / "deeper" / "lunvexa" / "cookies.txt";
    {
        CurlCookieStore store(file.string());
        // A far expiry makes it lasting.
        ASSERT_TRUE(store.Add("127.0.0.1\tFALSE\t/\tFALSE\t4102444800\tkept\t1"));
        // No expires makes it a cookie of this run, never saved.
        ASSERT_TRUE(store.Add("Set-Cookie: session=2; domain=127.0.0.1"));
        ASSERT_TRUE(store.Save());
    }
    // The file is 0600 and each folder Save made is 0700.
    EXPECT_EQ(Mode(file), 0600u);
    EXPECT_EQ(Mode(file.parent_path()), 0700u);
    EXPECT_EQ(Mode(file.parent_path().parent_path()), 0700u);
    const std::string saved = Contents(file);
    EXPECT_NE(saved.find("\tkept\t1"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("session"), std::string::npos) << saved;
    // Only the cookie file may remain in the folder.
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        EXPECT_EQ(entry.path(), file) << "a temporary file stayed behind";

    // A new store reads back the single lasting line.
    CurlCookieStore reopened(file.string());
    const std::vector<std::string> lines = reopened.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\tkept\t1"), std::string::npos);
}

TEST(CurlCookieStore, FileOfTheUsersOwn) {
    // The variable is restored at the end because other tests place the default file under it.
    const char* saved = std::getenv("XDG_STATE_HOME");
    const std::string keep = saved ? saved : "";
    setenv("XDG_STATE_HOME", "/state", 1);
    EXPECT_EQ(DefaultCookieFilePath(), "/state/lunvexa/cookies.txt");
    // A relative value falls back to HOME.
    setenv("XDG_STATE_HOME", "relative/is/ignored", 1);
    EXPECT_EQ(DefaultCookieFilePath(),
              std::string(std::getenv("HOME")) + "/.local/state/lunvexa/cookies.txt");
    setenv("XDG_STATE_HOME", keep.c_str(), 1);
}

TEST(CurlCookieStore, CookiesAServerSetsReachTheFile) {
    RecordingServer server([](const std::string&) {
        return HttpReply(
            "HTTP/1.1 200 OK",
            {"Set-Cookie: lasting=yes; path=/kept; expires=Wed, 01 Jan 2098 00:00:00 GMT",
             "Set-Cookie: passing=no; path=/kept"},
            "");
    });
    // The timed access is expected to have written the server's cookies to the default file by the
    // time it returns.
    WebAccessTimed({.address = server.Address("/kept/set")});
    const fs::path file = DefaultCookieFilePath();
    // The default file must lie under XDG_STATE_HOME, so the user's own file is never touched.
    ASSERT_EQ(file.string().rfind(std::getenv("XDG_STATE_HOME"), 0), 0u)
        << "tests stay out of the user's file";
    const std::string saved = Contents(file);
    EXPECT_NE(saved.find("\tlasting\tyes"), std::string::npos) << saved;
    // Without expires it is not lasting.
    EXPECT_EQ(saved.find("passing"), std::string::npos) << saved;
    EXPECT_EQ(Mode(file), 0600u);
}

TEST(CurlCookieStore, CookiesSetByHandStayWithinTheirHost) {
    // domainField is the expected start of the stored line: domain, subdomain flag and path.
    struct {
        const char* url;
        const char* name;
        const char* data;
        bool stored;
        const char* domainField;
    } cases[] = {
        {"http://127.0.0.1", "own", "1; path=/d1", true, "127.0.0.1\tFALSE\t/d1\t"},
        {"http://Pan.Example.com", "sub", "1; path=/d2", true, ".pan.example.com\tTRUE\t/d2\t"},
        {"http://pan.example.com", "parent", "1; Domain=.Example.com; path=/d3", true,
         ".Example.com\tTRUE\t/d3\t"},
        {"http://pan.example.com", "foreign", "1; domain=other.org; path=/d4", false, ""},
        {"http://example.com", "child", "1; domain=pan.example.com; path=/d5", false, ""},
        {"http://xample.com", "suffix", "1; domain=example.com; path=/d6", false, ""},
        // The last Domain attribute is the one that counts, so it is the one checked.
        {"http://pan.example.com", "lastforeign", "1; domain=example.com; domain=other.org", false,
         ""},
        {"http://pan.example.com", "lastown", "1; domain=other.org; domain=example.com", true,
         ".example.com\tTRUE\t/\t"},
    };
    // Each name appears in one case only, so "\tname\t1" finds that case's line alone.
    for (auto& c : cases) {
        EXPECT_EQ(SetStoredCookie(c.url, c.name, c.data), c.stored) << c.name;
        bool found = false;
        for (const std::string& line : ProcessCookieStore()->Lines())
            if (line.find(std::string("\t") + c.name + "\t1") != std::string::npos) {
                found = true;
                // The stored domain, flag and path come first on the line.
                EXPECT_EQ(line.find(c.domainField), 0u) << line;
            }
        // A refused cookie must leave no line behind.
        EXPECT_EQ(found, c.stored) << c.name;
    }
}

// A public suffix is shared by unrelated sites: a cookie for it would reach
// every one of them, so no way into the store takes one.
TEST(CurlCookieStore, NoCookieForAPublicSuffix) {
    const testing::ScratchFolder scratch("lunvexa-cookies-");
    const fs::path file = scratch.Folder() / "cookies.txt";
    {
        // Two public-suffix lines, one behind the HttpOnly prefix, and one ordinary line.
        std::ofstream kept(file);
        kept << ".com\tTRUE\t/\tFALSE\t4102444800\tfilecom\t1\n"
             << "#HttpOnly_.co.uk\tTRUE\t/\tFALSE\t4102444800\tfilecouk\t1\n"
             << ".example.com\tTRUE\t/\tFALSE\t4102444800\tfileexample\t1\n";
    }
    CurlCookieStore store(file.string());
    const struct {
        const char* line;
        bool stored;
    } lines[] = {
        {"Set-Cookie: setcom=1; Domain=com", false},
        {"Set-Cookie: setdotcom=1; domain=.COM", false},
        {"Set-Cookie: setcouk=1; Domain=co.uk", false},
        {"Set-Cookie: setgithub=1; Domain=github.io; path=/", false},
        {"Set-Cookie: setexample=1; Domain=example.com", true},
        {"Set-Cookie: setio=1; Domain=user.github.io", true},
        {"Set-Cookie: sethost=1; domain=127.0.0.1", true},
        {"Set-Cookie: setlocal=1; domain=localhost", true},
        {".github.io\tTRUE\t/\tFALSE\t0\tlinegithub\t1", false},
        {"co.uk\tFALSE\t/\tFALSE\t0\tlinecouk\t1", false},
        {"www.example.co.uk\tFALSE\t/\tFALSE\t0\tlineexample\t1", true},
    };
    for (const auto& c : lines) EXPECT_EQ(store.Add(c.line), c.stored) << c.line;
    std::string held;
    for (const std::string& line : store.Lines()) held += line + "\n";
    // Refused, whether loaded from the file or added.
    for (const char* name : {"filecom", "filecouk", "setcom", "setdotcom", "setcouk", "setgithub",
                             "linegithub", "linecouk"})
        EXPECT_EQ(held.find(std::string("\t") + name + "\t"), std::string::npos) << name << "\n"
                                                                                 << held;
    // Kept, including the ordinary line from the file.
    for (const char* name :
         {"fileexample", "setexample", "setio", "sethost", "setlocal", "lineexample"})
        EXPECT_NE(held.find(std::string("\t") + name + "\t"), std::string::npos) << name << "\n"
                                                                                 << held;

    // Refused through SetStoredCookie too.
    EXPECT_FALSE(SetStoredCookie("http://www.example.com", "handcom", "1; Domain=com"));
    EXPECT_FALSE(SetStoredCookie("http://x.github.io", "handgithub", "1; Domain=github.io"));
    // With no Domain, the cookie goes to the host itself, which here is a public suffix.
    EXPECT_FALSE(SetStoredCookie("http://github.io", "handsuffixhost", "1"));
    EXPECT_TRUE(SetStoredCookie("http://www.example.com", "handexample", "1; Domain=example.com"));
}

// What a server sets goes through libcurl's own reading of Set-Cookie and
// through the cookies the operations capture; neither may keep one for a
// public suffix, in the store or in the file.
TEST(CurlCookieStore, ServersCannotSetCookiesForAPublicSuffix) {
    RecordingServer proxy([](const std::string& request) {
        const std::string target = testing::RequestTarget(request);
        const std::string lasting = "; path=/; expires=Wed, 01 Jan 2098 00:00:00 GMT";
        const std::string host = target.substr(7, target.find('/', 7) - 7);
        if (host == "www.example.co.uk")
            return HttpReply("HTTP/1.1 200 OK", {"Set-Cookie: pscouk=1; Domain=co.uk" + lasting},
                             "");
        if (host == "site.github.io")
            return HttpReply("HTTP/1.1 200 OK",
                             {"Set-Cookie: psgithub=1; Domain=github.io" + lasting}, "");
        return HttpReply("HTTP/1.1 200 OK",
                         {"Set-Cookie: pscom=1; Domain=com" + lasting,
                          "Set-Cookie: psexample=1; Domain=example.com" + lasting},
                         "");
    });
    // Only plain http goes through the proxy, so the named hosts are never contacted themselves.
    const std::string proxyList = "http=" + proxy.HostPort();
    for (const char* host : {"www.example.com", "www.example.co.uk", "site.github.io"}) {
        // The client alone: libcurl reads Set-Cookie itself.
        auto session = InternetSession::Open("Probe/1", AccessType::Proxy, proxyList);
        auto connection = InternetConnection::Open(*session, host, 80);
        auto request = InternetRequest::Open(*connection, "GET", "/client", "HTTP/1.1", {}, {});
        ASSERT_TRUE(request->Send("", {})) << host;
        char buffer[64];
        std::size_t count = 0;
        // The body is read until it ends or a read fails.
        while (request->Read(buffer, sizeof buffer, count) && count > 0) {
        }
    }
    std::string held;
    for (const std::string& line : ProcessCookieStore()->Lines()) held += line + "\n";
    // The cookie for the host's own parent domain is kept.
    EXPECT_NE(held.find("\tpsexample\t1"), std::string::npos) << held;
    for (const char* name : {"pscom", "pscouk", "psgithub"})
        EXPECT_EQ(held.find(std::string("\t") + name + "\t"), std::string::npos) << name << "\n"
                                                                                 << held;

    // The operations capture the cookies too, and store them by hand.
    for (const char* host : {"www.example.com", "www.example.co.uk", "site.github.io"}) {
        WebAccessTimed(
            {.address = std::string("http://") + host + "/operation", .proxy = proxy.HostPort()});
    }
    // The operations write what they capture to the default file.
    const std::string saved = Contents(DefaultCookieFilePath());
    EXPECT_NE(saved.find("\tpsexample\t1"), std::string::npos) << saved;
    for (const char* name : {"pscom", "pscouk", "psgithub"})
        EXPECT_EQ(saved.find(std::string("\t") + name + "\t"), std::string::npos) << name << "\n"
                                                                                  << saved;
    // The store is checked again after the operations have added their own captures.
    held.clear();
    for (const std::string& line : ProcessCookieStore()->Lines()) held += line + "\n";
    for (const char* name : {"pscom", "pscouk", "psgithub"})
        EXPECT_EQ(held.find(std::string("\t") + name + "\t"), std::string::npos) << name << "\n"
                                                                                 << held;
}

}  // namespace
}  // namespace lunvexa
