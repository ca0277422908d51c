// Against the stand-in of the service that the test fixture starts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "extract/between_marks.h"
#include "net/web_access.h"
#include "resolve/no_redirect_request.h"
#include "resolve/resolve_within.h"
#include "resolve/resolver.h"
#include "testing/standin_state.h"
#include "testing/environment_variable.h"

namespace lunvexa {
namespace {

class ResolverTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!standin.Load()) GTEST_SKIP() << "no stand-in: run through ctest";
        for (const char* v : {"LUNVEXA_WEB_HOST", "LUNVEXA_STORAGE_HOST", "LUNVEXA_HOME_HOST"})
            testing::SetVariable(v, standin["host"]);
    }
    Text At(const char* path) const { return ConcatText("http://", standin["host"], path); }

    StandinState standin;
};

TEST_F(ResolverTest, ShareAddressGivesTheRealAddress) {
    EXPECT_EQ(ResolveShareLink(standin["share"]), standin["real"]);
    // Twice: nothing of the first run is in the way of the second.
    EXPECT_EQ(ResolveShareLink(standin["share"]), standin["real"]);
}

TEST_F(ResolverTest, EveryFailureEndsInTheEmptyText) {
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
    const Text before = ToText(WebAccessSync(hits).body);
    EXPECT_EQ(ResolveShareLinkWithin(standin["share_slow"], std::chrono::seconds(2)), "");
    const Text after = ToText(WebAccessSync(hits).body);
    EXPECT_EQ(ExtractBetween(after, "plantcookie=", "\n"),
              NumberToText(TextToNumber(ExtractBetween(before, "plantcookie=", "\n")) + 1));
}

// The lines of a request, its Host line taken out: where libcurl puts it
// is its own affair.
std::pair<Text, Text> WithoutHostLine(const Text& request) {
    Text rest, host;
    for (std::size_t at = 0; at < request.size();) {
        std::size_t end = request.find("\r\n", at);
        end = end == Text::npos ? request.size() : end + 2;
        const Text line = request.substr(at, end - at);
        (line.rfind("Host: ", 0) == 0 ? host : rest) += line;
        at = end;
    }
    return {rest, host};
}

TEST_F(ResolverTest, FinalRequestCarriesTheTwoLinesAndDoesNotFollow) {
    const Text url = At("/record/file/ab?fid=1&sign=x");
    EXPECT_EQ(NoRedirectLocation(url, "pcsett=abc-1;BDUSS=x;", url), At("/recorded"));
    const auto [lines, host] = WithoutHostLine(ToText(WebAccessSync({.address = At("/recorded")}).body));
    EXPECT_EQ(lines, ConcatText("GET /record/file/ab?fid=1&sign=x HTTP/1.1\r\n"
                                "Cookie: pcsett=abc-1;BDUSS=x;\r\n"
                                "Referer: ", url, "\r\n"
                                "User-Agent: ", kNoRedirectAgent, "\r\n"
                                "Connection: Keep-Alive\r\n\r\n"));
    EXPECT_EQ(host, ConcatText("Host: ", standin["host"], "\r\n"));
}

TEST_F(ResolverTest, DownloadLinkRedirectsOnlyWithThePlantedCookie) {
    const Text dlink = standin["dlink"];
    EXPECT_EQ(NoRedirectLocation(dlink, "", dlink), "");  // 403
    const Text cookies =
        WebAccessTimed({.address = At("/rest/2.0/pcs/file?method=plantcookie&type=ett")}).cookies.value_or("");
    EXPECT_EQ(NoRedirectLocation(dlink, cookies, dlink), standin["real"]);
}

TEST_F(ResolverTest, FinalRequestWithoutLocationGivesTheEmptyText) {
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

}  // namespace
}  // namespace lunvexa
