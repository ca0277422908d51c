#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "net/cookie_store_curl.h"
#include "net/http_test_support.h"
#include "net/internet_client.h"
#include "net/web_access.h"

namespace lunvexa {
namespace {

namespace fs = std::filesystem;
using testing::HttpReply;
using testing::RecordingServer;

fs::path FreshFolder() {
    std::string folder = (fs::temp_directory_path() / "lunvexa-cookies-XXXXXX").string();
    return mkdtemp(folder.data());
}

unsigned Mode(const fs::path& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

std::string Contents(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream all;
    all << file.rdbuf();
    return all.str();
}

TEST(CurlCookieStore, LastingCookiesOutliveTheStoreInAPrivateFile) {
    const fs::path file = FreshFolder() / "deeper" / "lunvexa" / "cookies.txt";
    {
        CurlCookieStore store(file.string());
        ASSERT_TRUE(store.Add("127.0.0.1\tFALSE\t/\tFALSE\t4102444800\tkept\t1"));
        ASSERT_TRUE(store.Add("Set-Cookie: session=2; domain=127.0.0.1"));
        ASSERT_TRUE(store.Save());
    }
    EXPECT_EQ(Mode(file), 0600u);
    EXPECT_EQ(Mode(file.parent_path()), 0700u);
    EXPECT_EQ(Mode(file.parent_path().parent_path()), 0700u);
    const std::string saved = Contents(file);
    EXPECT_NE(saved.find("\tkept\t1"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("session"), std::string::npos) << saved;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        EXPECT_EQ(entry.path(), file) << "a temporary file stayed behind";

    CurlCookieStore reopened(file.string());
    const std::vector<std::string> lines = reopened.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\tkept\t1"), std::string::npos);
}

TEST(CurlCookieStore, FileOfTheUsersOwn) {
    const char* saved = std::getenv("XDG_STATE_HOME");
    const std::string keep = saved ? saved : "";
    setenv("XDG_STATE_HOME", "/state", 1);
    EXPECT_EQ(DefaultCookieFilePath(), "/state/lunvexa/cookies.txt");
    setenv("XDG_STATE_HOME", "relative/is/ignored", 1);
    EXPECT_EQ(DefaultCookieFilePath(), std::string(std::getenv("HOME")) + "/.local/state/lunvexa/cookies.txt");
    setenv("XDG_STATE_HOME", keep.c_str(), 1);
}

TEST(CurlCookieStore, CookiesAServerSetsReachTheFile) {
    RecordingServer server([](const std::string&) {
        return HttpReply("HTTP/1.1 200 OK",
                         {"Set-Cookie: lasting=yes; path=/kept; expires=Wed, 01 Jan 2098 00:00:00 GMT",
                          "Set-Cookie: passing=no; path=/kept"},
                         "");
    });
    Text url = server.Address("/kept/set");
    WebAccessTimed(url);
    const fs::path file = DefaultCookieFilePath();
    ASSERT_EQ(file.string().rfind(std::getenv("XDG_STATE_HOME"), 0), 0u) << "tests stay out of the user's file";
    const std::string saved = Contents(file);
    EXPECT_NE(saved.find("\tlasting\tyes"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("passing"), std::string::npos) << saved;
    EXPECT_EQ(Mode(file), 0600u);
}

TEST(CurlCookieStore, CookiesSetByHandStayWithinTheirHost) {
    struct {
        const char* url;
        const char* name;
        const char* data;
        bool stored;
        const char* domainField;
    } cases[] = {
        {"http://127.0.0.1", "own", "1; path=/d1", true, "127.0.0.1\tFALSE\t/d1\t"},
        {"http://Pan.Example.com", "sub", "1; path=/d2", true, ".pan.example.com\tTRUE\t/d2\t"},
        {"http://pan.example.com", "parent", "1; Domain=.Example.com; path=/d3", true, ".Example.com\tTRUE\t/d3\t"},
        {"http://pan.example.com", "foreign", "1; domain=other.org; path=/d4", false, ""},
        {"http://example.com", "child", "1; domain=pan.example.com; path=/d5", false, ""},
        {"http://xample.com", "suffix", "1; domain=example.com; path=/d6", false, ""},
    };
    for (auto& c : cases) {
        EXPECT_EQ(SetStoredCookie(c.url, c.name, c.data), c.stored) << c.name;
        bool found = false;
        for (const std::string& line : ProcessCookieStore()->Lines())
            if (line.find(std::string("\t") + c.name + "\t1") != std::string::npos) {
                found = true;
                EXPECT_EQ(line.find(c.domainField), 0u) << line;
            }
        EXPECT_EQ(found, c.stored) << c.name;
    }
}

}  // namespace
}  // namespace lunvexa
