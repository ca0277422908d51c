// The login cookie of the terminal programs: --sign-in, the store it keeps,
// --sign-out, and which cookie a run sends.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "command_line/login_choice.h"
#include "command_line/login_store.h"
#include "command_line/resolve_options.h"
#include "resolve/login_cookie.h"
#include "testing/environment_variable.h"
#include "testing/scratch_folder.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace lunvexa {
namespace {

namespace fs = std::filesystem;

// The store in a scratch folder (on Linux), and an https service.
class LoginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::SetVariable("XDG_STATE_HOME", scratch.Path("state"));
        testing::SetVariable("LUNVEXA_WEB_HOST", "https://127.0.0.1:8443");
        // The file store, never the keyring of the session the test runs in.
        testing::SetVariable("DBUS_SESSION_BUS_ADDRESS", "");
        bool removed = false;
        ASSERT_EQ(ForgetLogin(removed), "");
    }
    void TearDown() override {
        bool removed = false;
        ForgetLogin(removed);
        testing::SetVariable("LUNVEXA_WEB_HOST", "");
        testing::SetVariable("XDG_STATE_HOME", "");
    }

    // A file only the user can read.
    std::string PrivateFile(const std::string& name, const std::string& text) {
        const std::string path = scratch.Path(name);
        std::ofstream(path, std::ios::binary) << text;
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        return path;
    }

    // Signs in from standard input holding the text.
    Text SignInFrom(const std::string& text) {
        std::FILE* in = std::tmpfile();
        std::fwrite(text.data(), 1, text.size(), in);
        std::rewind(in);
        const Text refusal = SignIn("", in);
        std::fclose(in);
        return refusal;
    }

    testing::ScratchFolder scratch;
};

TEST_F(LoginTest, SignInKeepsTheCookieUntilSignOut) {
    ASSERT_EQ(SignInFrom("Cookie: STOKEN=st1; BDUSS=bd1\n"), "");
    StoredLogin stored = ReadStoredLogin();
    ASSERT_TRUE(stored.cookie) << stored.refusal;
    EXPECT_EQ(ParseLoginCookie(stored.cookie->get()).cookie,
              std::optional<Text>("BDUSS=bd1; STOKEN=st1"));
    EXPECT_EQ(ChooseLoginCookie("", nullptr).cookie, "BDUSS=bd1; STOKEN=st1");

    // A second sign-in replaces the first; one that is refused keeps it.
    ASSERT_EQ(SignIn(PrivateFile("c.txt", "BDUSS=bd2"), nullptr), "");
    EXPECT_NE(SignInFrom("BDUSS=bd3\r\nHost: evil\r\n"), "");
    EXPECT_EQ(ChooseLoginCookie("", nullptr).cookie, "BDUSS=bd2");

    bool removed = false;
    EXPECT_EQ(ForgetLogin(removed), "");
    EXPECT_TRUE(removed);
    EXPECT_FALSE(ReadStoredLogin().cookie);
    EXPECT_EQ(ChooseLoginCookie("", nullptr).cookie, "");
    EXPECT_EQ(ForgetLogin(removed), "");
    EXPECT_FALSE(removed);
}

TEST_F(LoginTest, TheOptionThenTheEnvironmentThenTheStore) {
    ASSERT_EQ(SignInFrom("BDUSS=stored"), "");
    const std::string option = PrivateFile("option.txt", "BDUSS=option");
    const std::string environment = PrivateFile("environment.txt", "BDUSS=environment");
    EXPECT_EQ(ChooseLoginCookie(option, environment.c_str()).cookie, "BDUSS=option");
    EXPECT_EQ(ChooseLoginCookie("", environment.c_str()).cookie, "BDUSS=environment");
    EXPECT_EQ(ChooseLoginCookie("", "").cookie, "BDUSS=stored");

    // A file that is no login cookie stops the run, and says so without its value.
    const LoginChoice bad = ChooseLoginCookie(PrivateFile("bad.txt", "BDUSS=v4lue; X=1"), nullptr);
    EXPECT_EQ(bad.cookie, "");
    EXPECT_NE(bad.refusal.find("--cookie-file"), Text::npos) << bad.refusal;
    EXPECT_EQ(bad.refusal.find("v4lue"), Text::npos) << bad.refusal;
}

// A service on plain http gets no login: a cookie given for the run stops
// it, a stored one stays unsent.
TEST_F(LoginTest, NoLoginForAServiceOverHttp) {
    testing::SetVariable("LUNVEXA_WEB_HOST", "http://127.0.0.1:8080");
    ASSERT_EQ(SignInFrom("BDUSS=stored"), "");
    const LoginChoice given = ChooseLoginCookie(PrivateFile("c.txt", "BDUSS=given"), nullptr);
    EXPECT_EQ(given.cookie, "");
    EXPECT_NE(given.refusal.find("https"), Text::npos) << given.refusal;
    const LoginChoice stored = ChooseLoginCookie("", nullptr);
    EXPECT_EQ(stored.cookie, "");
    EXPECT_EQ(stored.refusal, "");
    EXPECT_NE(stored.note.find("not sent"), Text::npos) << stored.note;
}

#ifndef _WIN32
// The file is the user's alone in a folder of the user's alone, whatever
// the umask or the folder was; a store others can read is refused.
TEST_F(LoginTest, TheStoreIsTheUsersAlone) {
    const fs::path folder = fs::path(scratch.Path("state")) / "lunvexa";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::all);
    const mode_t old = ::umask(0);
    const Text refusal = SignInFrom("BDUSS=private");
    ::umask(old);
    ASSERT_EQ(refusal, "");
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder / "login").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    fs::permissions(folder / "login", fs::perms::group_read, fs::perm_options::add);
    const LoginChoice choice = ChooseLoginCookie("", nullptr);
    EXPECT_EQ(choice.cookie, "");
    EXPECT_NE(choice.refusal.find("chmod 600"), Text::npos) << choice.refusal;
}
#endif

TEST(LoginOptions, SignInAndOutGoAlone) {
    const struct {
        std::vector<std::string> args;
        std::string error;  // a part of the refusal; empty: accepted
    } table[] = {
        {{"--sign-in"}, ""},
        {{"--sign-in", "--cookie-file", "c.txt"}, ""},
        {{"--sign-out"}, ""},
        {{"--cookie-file=c.txt", "x"}, ""},
        {{"--sign-in", "--sign-out"}, "not both"},
        {{"--sign-in", "x"}, "go alone"},
        {{"--sign-out", "--long"}, "go alone"},
        {{"--sign-out", "--cookie-file", "c.txt"}, "takes no --cookie-file"},
        {{"--cookie-file"}, "needs a value"},
        {{"--cookie-file", ""}, "needs a file name"},
        {{"--cookie-file", "a", "--cookie-file", "b"}, "twice"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.args.front());
        const ParsedResolveOptions parsed = ParseResolveOptions(row.args);
        if (row.error.empty()) {
            EXPECT_TRUE(parsed.options) << parsed.error;
        } else {
            EXPECT_FALSE(parsed.options);
            EXPECT_NE(parsed.error.find(row.error), std::string::npos) << parsed.error;
        }
    }
}

}  // namespace
}  // namespace lunvexa
