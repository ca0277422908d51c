// Against the stand-in of the service that the test fixture starts.
#include "resolve/resolver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "extract/between_marks.h"
#include "net/web_access.h"
#include "resolve/download_agent.h"
#include "resolve/no_redirect_request.h"
#include "resolve/resolve_within.h"
#include "resolve/share_parts.h"
#include "resolve/share_resolution.h"
#include "testing/environment_variable.h"
#include "testing/standin_state.h"

namespace lunvexa {
namespace {

class ResolverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // When Load fails, the test is skipped rather than failed, so the binary run outside ctest
        // reports skips.
        if (!standin.Load()) GTEST_SKIP() << "no stand-in: run through ctest";
        // All three host variables are pointed at the standin host before each test. The origin
        // functions read them on every call, so every request a test makes goes there.
        for (const char* v : {"LUNVEXA_WEB_HOST", "LUNVEXA_STORAGE_HOST", "LUNVEXA_HOME_HOST"})
            testing::SetVariable(v, standin.HostSetting());
    }
    Text At(const char* path) const { return ConcatText("http://", standin["host"], path); }

    StandinState standin;
};

TEST_F(ResolverTest, ShareAddressGivesTheRealAddress) {
    // The second identical call checks that cookies or other state kept from the first run do not
    // change the result.
    EXPECT_EQ(ResolveShareLink(standin["share"]), standin["real"]);
    // Twice: nothing of the first run is in the way of the second.
    EXPECT_EQ(ResolveShareLink(standin["share"]), standin["real"]);
}

TEST_F(ResolverTest, EveryFailureEndsInTheEmptyText) {
    // The cases are a blank input, a non-http scheme, an address with no scheme, a scheme with no
    // host, a loopback port where nothing listens, shares the service reports missing or without a
    // link, and a page that is no share. Each must give the empty text, and a failing case is
    // named by its streamed address.
    const Text cases[] = {
        "",
        "   ",
        ConcatText("ftp://", standin["host"], "/s/1LnvxDemo"),
        ConcatText(standin["host"], "/s/1LnvxDemo"),
        "http://",
        "http://127.0.0.1:1/s/1LnvxDemo",
        standin["share_missing"],
        standin["share_nolink"],
        At("/baiduyun/reg.html"),
    };
    for (const auto& address : cases) EXPECT_EQ(ResolveShareLink(address), "") << address;
}

TEST_F(ResolverTest, ATimedOutInterfaceEndsInTheEmptyTextAfterTheCookieStep) {
    const WebRequest hits{.address = At("/standin/hits")};
    // /standin/hits gives one "route=count" line per route. Counting before and after shows that
    // the slow share passed the plantcookie step once before the 2-second limit ended it:
    // "plantcookie=4" must become "plantcookie=5".
    const Text before = ToText(WebAccessSync(hits).body);
    EXPECT_EQ(ResolveShareLinkWithin(standin["share_slow"], std::chrono::seconds(2)), "");
    const Text after = ToText(WebAccessSync(hits).body);
    EXPECT_EQ(ExtractBetween(after, "plantcookie=", "\n"),
              NumberToText(TextToNumber(ExtractBetween(before, "plantcookie=", "\n")) + 1));
}

// The lines of a request, its Host line taken out: where libcurl puts it
// is its own affair.
std::pair<Text, Text> WithoutHostLine(const Text& request) {
    // The text is split at each CRLF, and every line keeps its own CRLF. Lines starting "Host: "
    // go to host; all other lines go to rest in order, including the final blank "\r\n" line.
    Text rest, host;
    for (std::size_t at = 0; at < request.size();) {
        std::size_t end = request.find("\r\n", at);
        // A found CRLF is included by end + 2, and a last piece without one runs to the end of the
        // text.
        end = end == Text::npos ? request.size() : end + 2;
        const Text line = request.substr(at, end - at);
        (line.rfind("Host: ", 0) == 0 ? host : rest) += line;
        at = end;
    }
    return {rest, host};
}

// The agent is the one the storage hosts expect, or the setting's when it
// could stand on the line.
TEST_F(ResolverTest, FinalRequestCarriesTheTwoLinesAndTheAgentAndDoesNotFollow) {
    // Each setting is paired with the agent the request must carry. An empty setting, and settings
    // holding CR LF, DEL or bytes above 0x7F, fall back to the fixed agent. Printable ASCII with
    // spaces and semicolons is sent as given.
    const struct {
        const char* setting;
        const char* agent;
    } cases[] = {
        {"", "netdisk;11.4.5.14"},
        {"Probe/1 (x; y)", "Probe/1 (x; y)"},
        {"Probe/1\r\nX-Evil: 1", "netdisk;11.4.5.14"},
        {"Probe/\x7F", "netdisk;11.4.5.14"},
        {"Probe/\xD6\xD0", "netdisk;11.4.5.14"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        testing::SetVariable("LUNVEXA_USER_AGENT", c.setting);
        const Text url = At("/record/file/ab?fid=1&sign=x");
        // The record route answers with a redirect to /recorded, and the call must return that
        // Location without following it. /recorded then serves the raw request that was recorded.
        EXPECT_EQ(NoRedirectLocation(url, "pcsett=abc-1;BDUSS=x;", url), At("/recorded"));
        const auto [lines, host] =
            WithoutHostLine(ToText(WebAccessSync({.address = At("/recorded")}).body));
        // This pins the header order and content: Cookie exactly as passed, Referer the third
        // argument, then User-Agent and Connection, with no other line besides Host.
        EXPECT_EQ(lines, ConcatText("GET /record/file/ab?fid=1&sign=x HTTP/1.1\r\n"
                                    "Cookie: pcsett=abc-1;BDUSS=x;\r\n"
                                    "Referer: ",
                                    url,
                                    "\r\n"
                                    "User-Agent: ",
                                    c.agent,
                                    "\r\n"
                                    "Connection: Keep-Alive\r\n\r\n"));
        // The Host line carries the standin host with its port.
        EXPECT_EQ(host, ConcatText("Host: ", standin["host"], "\r\n"));
    }
    // Environment variables outlive a test, so the setting is cleared to bring back the default
    // agent for the tests that follow.
    testing::SetVariable("LUNVEXA_USER_AGENT", "");
}

TEST_F(ResolverTest, DownloadLinkRedirectsOnlyWithThePlantedCookie) {
    const Text dlink = standin["dlink"];
    EXPECT_EQ(NoRedirectLocation(dlink, "", dlink), "");  // 403
    // The cookies that the plantcookie route sets are what opens the dlink. value_or("") sends a
    // reply without cookies down the refused path, giving the empty text.
    const Text cookies =
        WebAccessTimed({.address = At("/rest/2.0/pcs/file?method=plantcookie&type=ett")})
            .cookies.value_or("");
    EXPECT_EQ(NoRedirectLocation(dlink, cookies, dlink), standin["real"]);
}

TEST_F(ResolverTest, FinalRequestWithoutLocationGivesTheEmptyText) {
    // A reply without a Location, whether it is a 200, a 404, a JSON-escaped address, a non-http
    // scheme or an unreachable port, must give the empty text.
    const Text cases[] = {
        "",
        standin["real"],                              // 200
        At("/file/0000?fid=1"),                       // 404
        "http:\\/\\/127.0.0.1\\/file\\/0000",         // backslashes left in
        ConcatText("ftp://", standin["host"], "/x"),  // not http
        "http://127.0.0.1:1/file/0000",               // nothing listens
    };
    for (const auto& url : cases) EXPECT_EQ(NoRedirectLocation(url, "a=1;", url), "") << url;
}

// The space-separated addresses of a state line.
std::vector<Text> Addresses(const Text& line, std::size_t first = 1000000) {
    std::vector<Text> out;
    for (std::size_t at = 0; at < line.size() && out.size() < first;) {
        std::size_t end = line.find(' ', at);
        if (end == Text::npos) end = line.size();
        out.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

std::vector<Text> AddressesOf(const ShareResolution& r) {
    std::vector<Text> out;
    // Keeps the order of r.files, so comparisons check order as well as content.
    for (const ResolvedFile& f : r.files) out.push_back(f.address);
    return out;
}

Text Hits(const Text& hits, const char* route) {
    // The count after "route=" up to the newline, as text.
    return ExtractBetween(hits, ConcatText(route, "="), "\n");
}

TEST_F(ResolverTest, ABareSingleFileAddressTakesTheRequestsItAlwaysHas) {
    const WebRequest hits{.address = At("/standin/hits")};
    const Text before = ToText(WebAccessSync(hits).body);
    const ShareResolution r = ResolveShare(standin["share"]);
    const Text after = ToText(WebAccessSync(hits).body);
    ASSERT_TRUE(r.Succeeded()) << r.reason;
    EXPECT_EQ(ResultLines(r), standin["real"]);
    EXPECT_EQ(r.files.at(0).name, "lunvexa-demo.txt");
    // A bare single-file share hits share, sharedownload, plantcookie and dlink once each, and
    // never hits verify, list or init.
    for (const char* route : {"share", "sharedownload", "plantcookie", "dlink"})
        EXPECT_EQ(TextToNumber(Hits(after, route)), TextToNumber(Hits(before, route)) + 1) << route;
    for (const char* route : {"verify", "list", "init"})
        EXPECT_EQ(Hits(after, route), Hits(before, route)) << route;
}

// A share whose code is never taken: the cookie a right code sets is kept by
// the store, as a browser keeps it, and would open the page.
TEST_F(ResolverTest, AProtectedShareWithoutItsCodeAsksForIt) {
    const ShareResolution r = ResolveShare(standin["share_picture"]);
    EXPECT_EQ(r.step, ResolveStep::CodeNeeded) << r.reason;
    EXPECT_EQ(FailureText(r), "\xD0\xE8\xD2\xAA\xCC\xE1\xC8\xA1\xC2\xEB");  // 需要提取码
}

// Once a code was taken, the store keeps its cookie, which opens the bare
// address's page as it opens a browser's: the address then resolves with
// the key that cookie carries, as the service's own page sends it.
TEST_F(ResolverTest, AKeptCodeCookieOpensTheBareAddress) {
    const Text locked = standin["share_locked"];
    // The ASSERT stops the test when the coded run fails, because the bare run depends on the
    // cookie that run leaves in the store.
    const ShareResolution coded = ResolveShare(ConcatText(locked, "?pwd=", standin["lock_code"]));
    ASSERT_TRUE(coded.Succeeded()) << coded.reason;
    const ShareResolution bare = ResolveShare(locked);
    EXPECT_TRUE(bare.Succeeded()) << bare.reason;
    EXPECT_EQ(AddressesOf(bare), Addresses(standin["real_locked"]));
}

// Each paste must give every file, in order. The pastes cover a message with full-width colons and
// trailing text, a code in the query before a fragment, a code on the line before the address, and
// a needless code given to a public share.
TEST_F(ResolverTest, SharesAsPeoplePasteThemGiveEveryFile) {
    const Text locked = standin["share_locked"];
    const Text code = standin["lock_code"];
    const struct {
        const char* what;
        Text pasted;
        std::vector<Text> addresses;
    } cases[] = {
        {"a whole message with a code",
         ConcatText("链接：", locked, " \r\n提取码：", code,
                    " \r\n复制这段内容后打开手机App，操作更方便哦"),
         Addresses(standin["real_locked"])},
        {"the code in the address", ConcatText(locked, "?pwd=", code, "#list/path=%2F"),
         Addresses(standin["real_locked"])},
        {"the code before the address", ConcatText("密码:", code, "\n", locked),
         Addresses(standin["real_locked"])},
        {"three files", standin["share_three"], Addresses(standin["real_three"])},
        {"three files, one name with control bytes", standin["share_odd"],
         Addresses(standin["real_odd"])},
        {"a folder with a sub-folder",
         ConcatText("链接: ", standin["share_folder"], " 复制这段内容"),
         Addresses(standin["real_folder"])},
        {"a folder of 150 files in two pages", standin["share_many"],
         Addresses(standin["real_many"])},
        {"a public share given a code", ConcatText(standin["share_three"], " 提取码: ab12"),
         Addresses(standin["real_three"])},
    };
    for (const auto& c : cases) {
        const ShareResolution r = ResolveShare(c.pasted);
        EXPECT_TRUE(r.Succeeded()) << c.what << ": " << r.reason;
        EXPECT_EQ(AddressesOf(r), c.addresses) << c.what;
    }
    // These checks guard the expected lists themselves, so a short state line cannot make the
    // comparisons above pass with too few files.
    EXPECT_EQ(Addresses(standin["real_many"]).size(), 150u);
    EXPECT_EQ(Addresses(standin["real_folder"]).size(), 4u);
}

TEST_F(ResolverTest, EachFileKeepsTheNameAndPathTheServiceGave) {
    const ShareResolution r = ResolveShare(standin["share_folder"]);
    ASSERT_EQ(r.files.size(), 4u);
    // Files come in the service's order: the root file first, then the folder's files, with the
    // sub-folder's file between the folder's two files. Each path starts at the share's root "/".
    const Text expected[][2] = {{"说明.txt", "/说明.txt"},
                                {"第一.txt", "/资料/第一.txt"},
                                {"深处.txt", "/资料/子目录/深处.txt"},
                                {"第二.txt", "/资料/第二.txt"}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r.files[i].name, expected[i][0]);
        EXPECT_EQ(r.files[i].path, expected[i][1]);
    }
    EXPECT_EQ(r.files[3].size, 20u);
}

TEST_F(ResolverTest, ANameWithControlBytesKeepsItsFileAndAReplacement) {
    const ShareResolution r = ResolveShare(standin["share_odd"]);
    EXPECT_TRUE(r.Succeeded()) << r.reason;
    ASSERT_EQ(r.files.size(), 3u);
    EXPECT_EQ(r.files[0].name, "前.txt");
    // The expected name and path hold '_' where the control bytes stood. The file itself is kept,
    // with its size of 2.
    EXPECT_EQ(r.files[1].name, "坏_名_.txt");
    EXPECT_EQ(r.files[1].path, "/坏_名_.txt");
    EXPECT_EQ(r.files[1].size, 2u);
    EXPECT_EQ(r.files[2].name, "后.txt");
}

// A downloader sends the cookie back; a resolution that found every file
// and lost the cookie would fail only later, and only sometimes.
TEST_F(ResolverTest, EverySucceededResolutionCarriesTheStorageCookie) {
    // With a user name the address is no share address: the single-file chain
    // resolves it.
    const Text pasted[] = {standin["share"], ConcatText("http://u@", standin["share"].substr(7)),
                           standin["share_three"],
                           ConcatText(standin["share_locked"], " 提取码: ", standin["lock_code"])};
    for (int round = 0; round < 20; ++round) {
        for (const Text& p : pasted) {
            const ShareResolution r = ResolveShare(p);
            ASSERT_TRUE(r.Succeeded()) << round << " " << p << ": " << r.reason;
            EXPECT_NE(r.cookie.find("pcsett="), Text::npos)
                << round << " " << p << ": " << r.cookie;
        }
    }
}

TEST_F(ResolverTest, FailuresSayWhatHappened) {
    const Text locked = standin["share_locked"];
    const struct {
        const char* what;
        Text pasted;
        ResolveStep step;
        std::size_t files;
        const char* says;  // part of the reason
        // The limit is 60 seconds unless a case gives its own.
        std::chrono::seconds limit = std::chrono::seconds(60);
    } cases[] = {
        {"a wrong code", ConcatText(locked, " 提取码: zz99"), ResolveStep::WrongCode, 0, ""},
        {"a picture code asked for", ConcatText(standin["share_picture"], " 提取码: ab12"),
         ResolveStep::PictureCode, 0, ""},
        {"folders deeper than 10 levels", standin["share_deep"], ResolveStep::TooDeep, 10,
         "deeper than 10 levels"},
        {"more than 1000 files", standin["share_huge"], ResolveStep::TooLarge, 1000,
         "more than 1000 files"},
        {"no share address", "提取码: ab12", ResolveStep::NotAShare, 0, ""},
        {"a share that does not exist", standin["share_missing"], ResolveStep::ShareGone, 0, ""},
        {"a reply without a link", standin["share_nolink"], ResolveStep::ShareDownload, 0,
         "no usable dlink"},
        {"an interface slower than the limit", standin["share_slow"], ResolveStep::ShareDownload, 0,
         "timed out", std::chrono::seconds(2)},
    };
    for (const auto& c : cases) {
        const ShareResolution r = ResolveShare(c.pasted, c.limit);
        EXPECT_EQ(r.step, c.step) << c.what << ": " << r.reason;
        // find("") returns 0, so a case whose says is empty checks only the step and the counts.
        EXPECT_NE(r.reason.find(c.says), Text::npos) << c.what << ": " << r.reason;
        // The result lines must be empty exactly when no file was found. Cuts by depth or size
        // keep the 10 or 1000 files found before stopping.
        EXPECT_EQ(ResultLines(r).empty(), c.files == 0) << c.what;
        EXPECT_EQ(r.files.size(), c.files) << c.what;
    }
    // A walk cut short by depth shows what it found, and no word of too many files.
    EXPECT_EQ(FailureText(ResolveShare(standin["share_deep"])),
              "\xBD\xE2\xCE\xF6\xCA\xA7\xB0\xDC");  // 解析失败
    EXPECT_EQ(FailureText(ResolveShare(standin["share_missing"])),
              "\xB7\xD6\xCF\xED\xD2\xD1\xCA\xA7\xD0\xA7");  // 分享已失效
    const ShareResolution deep = ResolveShare(standin["share_deep"]);
    // The deep walk must give the first 10 addresses of real_deep, in order.
    EXPECT_EQ(AddressesOf(deep), Addresses(standin["real_deep"], 10));
}

}  // namespace
}  // namespace lunvexa
