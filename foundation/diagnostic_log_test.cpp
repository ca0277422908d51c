// The opt-in record keeps secrets out: masked values in every line, and a
// file that nobody else can read or redirect.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/diagnostic_log.h"
#include "foundation/log_file.h"
#include "foundation/secret_redaction.h"
#include "testing/environment_variable.h"
#include "testing/scratch_folder.h"

namespace lunvexa {
namespace {

// Read in binary, so \r\n and other bytes come back exactly as written.
std::string Contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The table fixes which names count. Whole parameter names match, in any case or percent-encoded,
// after ? or # but not in a path. A bare text starting with a name counts too. Every cookie value
// of a Cookie or Set-Cookie header is masked up to the line's end, and an empty secret value is
// masked as well.
TEST(SecretRedaction, MasksTheValuesOfSecretParametersAndCookies) {
    const struct {
        std::string given, logged;
    } cases[] = {
        {"", ""},
        {"http://h/s/1abc", "http://h/s/1abc"},
        {"pwd=ab12", "pwd=..."},
        {"http://h/s/1abc?pwd=ab12", "http://h/s/1abc?pwd=..."},
        {"http://h/f?a=1&sign=x%2Fy&b=2", "http://h/f?a=1&sign=...&b=2"},
        {"http://h/f?randsk=r&sekey=s&xcode=x", "http://h/f?randsk=...&sekey=...&xcode=..."},
        {"http://h/f?xpwd=keep&pwdx=keep&pwd=", "http://h/f?xpwd=keep&pwdx=keep&pwd=..."},
        {"http://h/f?%70wd=ab12&%53IGN=s", "http://h/f?%70wd=...&%53IGN=..."},
        {"http://h/f?PWD=ab12", "http://h/f?PWD=..."},
        {"http://h/f?pwd=ab12#frag", "http://h/f?pwd=...#frag"},
        {"http://h/s/1abc#pwd=ab12", "http://h/s/1abc#pwd=..."},
        {"http://h/p/pwd=path?q=pwd=v", "http://h/p/pwd=path?q=pwd=v"},
        {"redirected to http://h/f?sign=s1 then", "redirected to http://h/f?sign=... then"},
        {"pwd=ab12&vcode=&vcode_str=", "pwd=...&vcode=&vcode_str="},
        {"Cookie: BDUSS=u1; STOKEN=t2;x=3", "Cookie: BDUSS=...; STOKEN=...;x=..."},
        {"Set-Cookie: sid=v; path=/\r\nX: pwd", "Set-Cookie: sid=...; path=...\r\nX: pwd"},
        {"cookie:a=1\nsign=2", "cookie:a=...\nsign=..."},
        {"Cookie: flag; b=c=d", "Cookie: flag; b=..."},
        {"a\xB2\xE2pwd=1 \xB2\xE2", "a\xB2\xE2pwd=1 \xB2\xE2"},
    };
    for (const auto& c : cases) EXPECT_EQ(WithoutSecrets(c.given), c.logged) << c.given;
}

// Each test gets a fresh scratch folder to log into.
class DiagnosticLog : public ::testing::Test {
  protected:
    // Emptying LUNVEXA_LOG turns logging off again for the tests that follow.
    void TearDown() override { testing::SetVariable("LUNVEXA_LOG", ""); }
    void LogInto(const std::filesystem::path& file) {
        testing::SetVariable("LUNVEXA_LOG", file.string());
    }
    const testing::ScratchFolder scratch{"lunvexa-diagnostic-log-"};
};

TEST_F(DiagnosticLog, EveryFieldGoesInWithoutItsSecrets) {
    const auto log = scratch.Folder() / "record.log";
    LogInto(log);
    AppendLogLine({"download", "http://h/f?sign=s1&fid=2",
                   "redirected to http://d/f?xcode=x1 with Cookie: a=c1; b=c2"});
    // The fields are joined by tabs and each is masked on its own, with a single newline at the
    // end.
    EXPECT_EQ(Contents(log),
              "download\thttp://h/f?sign=...&fid=2\tredirected to http://d/f?xcode=... with "
              "Cookie: a=...; b=...\n");
}

TEST_F(DiagnosticLog, AnExistingFileIsAppendedTo) {
    const auto log = scratch.Folder() / "record.log";
    // The temporary stream closes at the end of the statement, so "earlier" is on disk before the
    // append.
    std::ofstream(log, std::ios::binary) << "earlier\n";
    LogInto(log);
    AppendLogLine({"a", "b"});
    EXPECT_EQ(Contents(log), "earlier\na\tb\n");
}

#ifndef _WIN32
TEST_F(DiagnosticLog, ANewFileIsTheUsersAlone) {
    const auto log = scratch.Folder() / "record.log";
    LogInto(log);
    // Without a umask to lean on, the mode given at creation shows.
    const mode_t before = ::umask(0);
    AppendLogLine({"line"});
    ::umask(before);
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    // Masking with 07777 keeps only the permission and special bits of the mode.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}
#endif

// The log name is a link to a file in another folder. The append must neither write through the
// link nor replace it.
TEST_F(DiagnosticLog, ALinkAtTheNameIsNotFollowed) {
    const testing::ScratchFolder elsewhere("lunvexa-diagnostic-target-");
    const auto outside = elsewhere.Folder() / "precious";
    std::ofstream(outside, std::ios::binary) << "untouched\n";
    const auto log = scratch.Folder() / "record.log";
#ifdef _WIN32
    // The library's create_symlink is missing here; the system's call is not.
    if (!CreateSymbolicLinkW(log.c_str(), outside.c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        GTEST_SKIP() << "no symbolic link here: system error " << GetLastError();
#else
    std::error_code error;
    std::filesystem::create_symlink(outside, log, error);
    // Where no link can be made, for lack of privilege for example, the test is skipped rather
    // than failed.
    if (error) GTEST_SKIP() << "no symbolic link here: " << error.message();
#endif
    LogInto(log);
    AppendLogLine({"http://h/s?pwd=ab12"});
    // The secret line must not reach the link's target.
    EXPECT_EQ(Contents(outside), "untouched\n");
#ifndef _WIN32
    // Wine shows a link with its target's attributes, so only here.
    EXPECT_TRUE(std::filesystem::is_symlink(log));
#endif
}

// A page kept beside the log: a new file of the user's alone, made only
// where neither a file nor a link stands at its name.
TEST_F(DiagnosticLog, AFileBesideTheLogIsMadeOnlyWhereNothingStands) {
    // The page name sits beside the log in the same scratch folder.
    const auto kept = scratch.Folder() / "record.log.page-1.html";
#ifndef _WIN32
    const mode_t before = ::umask(0);
#endif
    // The first write creates the file, with mode 0600 under a zero umask, and fills it.
    EXPECT_TRUE(WriteNewLogFile(kept.string().c_str(), "page"));
#ifndef _WIN32
    ::umask(before);
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
#endif
    EXPECT_EQ(Contents(kept), "page");
    // A second write to a name that already exists fails, and the first content stays.
    EXPECT_FALSE(WriteNewLogFile(kept.string().c_str(), "again"));
    EXPECT_EQ(Contents(kept), "page");

    const testing::ScratchFolder elsewhere("lunvexa-diagnostic-target-");
    const auto outside = elsewhere.Folder() / "precious";
    std::ofstream(outside, std::ios::binary) << "untouched\n";
    // Here the name is a link to a file outside the scratch folder.
    const auto link = scratch.Folder() / "record.log.page-2.html";
#ifdef _WIN32
    if (!CreateSymbolicLinkW(link.c_str(), outside.c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        GTEST_SKIP() << "no symbolic link here: system error " << GetLastError();
#else
    std::error_code error;
    std::filesystem::create_symlink(outside, link, error);
    if (error) GTEST_SKIP() << "no symbolic link here: " << error.message();
#endif
#ifdef _WIN32
    // Wine makes such a link a host link, which its CREATE_NEW may replace
    // with a new file; the target is never written either way.
    WriteNewLogFile(link.string().c_str(), "page");
#else
    // Writing at a link's name is refused, and the link stays a link.
    EXPECT_FALSE(WriteNewLogFile(link.string().c_str(), "page"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
#endif
    // The target is never written, on any platform.
    EXPECT_EQ(Contents(outside), "untouched\n");
}

}  // namespace
}  // namespace lunvexa
