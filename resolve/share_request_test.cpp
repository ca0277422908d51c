/*
 * Tests the text helpers of share_request.h and the origin rules of service_hosts.h. Page
 * extraction is checked on whole, empty and unrelated pages, showing that marks are
 * case-sensitive, that a key ending in uk can match inside a longer key, and that a numeric value
 * runs on to the next comma. The request builders are shown to copy values unescaped, and the
 * plain-value predicates are run over a table of values each admits or refuses. The host tests
 * change environment variables through testing::SetVariable and set each back to empty after its
 * case.
 */
#include "resolve/share_request.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "resolve/service_hosts.h"
#include "testing/environment_variable.h"

namespace lunvexa {
namespace {

// A page holding all six keys; uk comes before share_uk, so uk reads as 1099 without quotes, and
// fs_id and app_id are read from inside file_list.
constexpr char kFullPage[] =
    R"(<script>var data = {"sign":"3f9ac1","timestamp":1400000000,"shareid":3829,)"
    R"("uk":1099,"file_list":{"list":[{"fs_id":7855,"app_id":"250528","size":1}]},)"
    R"("share_uk":"1099"};</script>)";

// Each case is named so that SCOPED_TRACE tells which page a failed comparison came from.
struct PageCase {
    const char* what;
    const char* page;
    ShareFields expected;
};

TEST(ShareFieldsTest, TakesEachValueAsItStandsInThePage) {
    // Initializers follow ShareFields order: app_id, timestamp, sign, shareid, fs_id, uk.
    const PageCase cases[] = {
        {"all six keys", kFullPage, {"250528", "1400000000", "3f9ac1", "3829", "7855", "1099"}},
        {"no page", "", {}},
        {"a page without the data", "<html><body>链接不存在</body></html>", {}},
        {"no sign",
         R"({"timestamp":5,"shareid":6,"uk":7,"fs_id":8,"app_id":"9",})",
         {"9", "5", "", "6", "8", "7"}},
        {"a longer key ending in uk comes first",
         R"({"share_uk":"1099","uk":2000,"shareid":1,)",
         {"", "", "", "1", "", "\"1099\""}},
        {"a numeric value closed by a brace runs on to the next comma",
         R"({"list":[{"fs_id":7855}],"errno":0,"uk":1,)",
         {"", "", "", "", "7855}]", "1"}},
        {"marks respect case", R"({"SIGN":"x","Sign":"y","sign":"z",)", {"", "", "z", "", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The six fields are compared one by one so that a failure names the field.
        const ShareFields f = ExtractShareFields(c.page);
        EXPECT_EQ(f.app_id, c.expected.app_id);
        EXPECT_EQ(f.timestamp, c.expected.timestamp);
        EXPECT_EQ(f.sign, c.expected.sign);
        EXPECT_EQ(f.shareid, c.expected.shareid);
        EXPECT_EQ(f.fs_id, c.expected.fs_id);
        EXPECT_EQ(f.uk, c.expected.uk);
    }
}

// The page's values appear verbatim and in the order the query and form give their keys.
TEST(ShareDownloadRequestTest, CarriesTheValuesVerbatimInOrder) {
    const ShareFields f = ExtractShareFields(kFullPage);
    EXPECT_EQ(ShareDownloadAddress("https://pan.example:8080", f),
              "https://pan.example:8080/api/sharedownload?sign=3f9ac1&timestamp=1400000000"
              "&bdstoken=&channel=chunlei&clienttype=0&web=1&app_id=250528");
    EXPECT_EQ(ShareDownloadForm(f),
              "encrypt=0&product=share&uk=1099&primaryid=3829&fid_list=%5B7855%5D");

    // Values that no plain check would pass are still copied as they stand: the sign's & and = add
    // query keys, %41 stays undecoded and the uk keeps its quotes.
    const ShareFields odd{"a b", "1}", "x&y=z", "", "%41", "\"1\""};
    EXPECT_EQ(ShareDownloadAddress("https://h", odd),
              "https://h/api/sharedownload?sign=x&y=z&timestamp=1}"
              "&bdstoken=&channel=chunlei&clienttype=0&web=1&app_id=a b");
    EXPECT_EQ(ShareDownloadForm(odd),
              "encrypt=0&product=share&uk=\"1\"&primaryid=&fid_list=%5B%41%5D");
}

// A missing value still writes its key, with nothing after the '='.
TEST(ShareDownloadRequestTest, EmptyFieldsLeaveTheirKeysEmpty) {
    EXPECT_EQ(ShareDownloadAddress("https://h", {}),
              "https://h/api/sharedownload?sign=&timestamp="
              "&bdstoken=&channel=chunlei&clienttype=0&web=1&app_id=");
    EXPECT_EQ(ShareDownloadForm({}), "encrypt=0&product=share&uk=&primaryid=&fid_list=%5B%5D");
}

TEST(PlainValuesTest, OnlyTheTokensTheServiceSendsPass) {
    // Each row gives the expected answers of IsPlainNumber, IsPlainToken and IsPlainAddress.
    const struct {
        std::string_view value;
        bool number, token, address;
    } cases[] = {
        {"1400000000", true, true, true},
        {"0", true, true, true},
        {"3f9ac1", false, true, true},
        {"a-b_c.d~e+f/g=h:i;j,k!l*m(n)o'p@q[r]s{t}u|v^w`x$y?z<>", false, true, true},
        {"http://h:81/file/ab?fid=1&sign=x%2B#top", false, false, true},
        {"", false, false, false},
        {"1 2", false, false, false},
        {"12\r\n", false, false, false},
        {"a&b", false, false, true},
        {"a#b", false, false, true},
        {"a%41", false, false, true},
        {"a\"b", false, false, false},
        {"a\\b", false, false, false},
        {"a\tb", false, false, false},
        {"a\x7F", false, false, false},
        {"\xD6\xD0", false, false, false},
        {"-1", false, true, true},
        {"1.5", false, true, true},
        {std::string_view("1\0", 2), false, false, false},
        {"x HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\nGET /api/evil?z=", false, false, false},
    };
    // An address admits '&', '#' and '%', which a token refuses; the two high bytes and an
    // embedded NUL (a view of length 2) fail all three, as does any value with a blank or line
    // break.
    for (const auto& c : cases) {
        EXPECT_EQ(IsPlainNumber(c.value), c.number) << c.value;
        EXPECT_EQ(IsPlainToken(c.value), c.token) << c.value;
        EXPECT_EQ(IsPlainAddress(c.value), c.address) << c.value;
    }
}

TEST(PlainValuesTest, FieldsPassWhenEachIsPlainOrMissing) {
    const ShareFields plain = ExtractShareFields(kFullPage);
    EXPECT_TRUE(ShareFieldsArePlain(plain));
    EXPECT_TRUE(ShareFieldsArePlain({}));
    // field is a pointer to member, so one loop can set any of the six fields.
    const struct {
        const char* what;
        Text ShareFields::*field;
        const char* value;
        bool passes;
    } cases[] = {
        {"a sign of letters and digits", &ShareFields::sign, "9a-F_0", true},
        {"an app_id with an ampersand", &ShareFields::app_id, "1&x=2", false},
        {"a sign with a blank", &ShareFields::sign, "a b", false},
        {"a timestamp with letters", &ShareFields::timestamp, "14e8", false},
        {"a shareid with a line break", &ShareFields::shareid, "1\n", false},
        {"an fs_id run on to the next comma", &ShareFields::fs_id, "7855}]", false},
        {"a uk in quotes", &ShareFields::uk, "\"1099\"", false},
        {"a missing uk", &ShareFields::uk, "", true},
    };
    for (const auto& c : cases) {
        // Starting from the full page's fields and changing one means the verdict rests on that
        // value alone.
        ShareFields f = plain;
        f.*c.field = c.value;
        EXPECT_EQ(ShareFieldsArePlain(f), c.passes) << c.what;
    }
}

// A reply without the lower-case dlink mark, or with none at all, yields the empty text.
TEST(DlinkTest, RemovesEveryBackslashAndDecodesNothingElse) {
    const struct {
        const char* reply;
        const char* dlink;
    } cases[] = {
        {R"({"errno":0,"list":[{"dlink":"http:\/\/d.example\/file\/ab?fid=1&sign=x"}]})",
         "http://d.example/file/ab?fid=1&sign=x"},
        {R"({"dlink":"http:\/\/h\/a\u0026b\\c"})", "http://h/au0026bc"},
        {R"({"errno":112,"request_id":5})", ""},
        {R"({"DLINK":"http:\/\/h\/"})", ""},
        {"超时返回，指定网站不能访问", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DlinkFromReply(c.reply), c.dlink) << c.reply;
}

// The storage origin's port is kept ahead of the fixed path.
TEST(PlantCookieTest, AddressesTheStorageHost) {
    EXPECT_EQ(PlantCookieAddress("https://pcs.example:81"),
              "https://pcs.example:81/rest/2.0/pcs/file?method=plantcookie&type=ett");
}

// For each of the three origins: an empty setting gives the fallback, a bare host gets https, an
// http origin keeps its scheme, and an ftp origin gives the empty text with HostSettingFault
// naming the variable.
TEST(ServiceHostsTest, DefaultsGiveWayToTheEnvironmentAndMeanHttps) {
    const struct {
        const char* variable;
        // A function pointer lets one loop cover all three origins.
        Text (*origin)();
        const char* fallback;
    } hosts[] = {
        {"LUNVEXA_WEB_HOST", WebOrigin, "https://pan.baidu.com"},
        {"LUNVEXA_STORAGE_HOST", StorageOrigin, "https://pcs.baidu.com"},
        {"LUNVEXA_HOME_HOST", HomeOrigin, "https://lunvexa-home.invalid"},
    };
    for (const auto& h : hosts) {
        SCOPED_TRACE(h.variable);
        testing::SetVariable(h.variable, "");
        EXPECT_EQ(h.origin(), h.fallback);
        testing::SetVariable(h.variable, "127.0.0.1:8123");
        EXPECT_EQ(h.origin(), "https://127.0.0.1:8123");
        testing::SetVariable(h.variable, "http://127.0.0.1:8123");
        EXPECT_EQ(h.origin(), "http://127.0.0.1:8123");
        // After a setting that is accepted, no fault is reported.
        EXPECT_EQ(HostSettingFault(), "");
        testing::SetVariable(h.variable, "ftp://127.0.0.1:8123");
        EXPECT_EQ(h.origin(), "");
        EXPECT_TRUE(HostSettingFault().starts_with(h.variable)) << HostSettingFault();
        // Emptied again so the next host and later tests see the fallback.
        testing::SetVariable(h.variable, "");
    }
}

// Accepted are a bare host, host:port, a bracketed IPv6 literal, or an http or https origin whose
// scheme is lower-cased; a path, trailing slash, empty host, user part, query, blank or line break
// is refused.
TEST(ServiceHostsTest, ASettingIsABareHostOrAnOriginAndNothingElse) {
    const struct {
        const char* setting;
        // std::nullopt marks a setting that is refused.
        std::optional<Text> origin;
    } cases[] = {
        {"pan.example", "https://pan.example"},
        {"pan.example:8443", "https://pan.example:8443"},
        {"[::1]:8443", "https://[::1]:8443"},
        {"https://pan.example", "https://pan.example"},
        {"HTTP://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://127.0.0.1:8080/", std::nullopt},
        {"pan.example/api", std::nullopt},
        {"http://", std::nullopt},
        {":8080", std::nullopt},
        {"ftp://pan.example", std::nullopt},
        {"pan example", std::nullopt},
        {"pan.example\r\nX: 1", std::nullopt},
        {"user@pan.example", std::nullopt},
        {"pan.example?x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(OriginFromSetting(c.setting), c.origin) << c.setting;
}

// Hosts in the service's own domain, exactly or as a subdomain, are asked over https whatever the
// web origin; a host matching the web origin takes that origin's scheme; any other host, including
// names that merely contain the domain, keeps the scheme pasted. Host case and an explicit port
// stay as pasted.
TEST(ServiceHostsTest, ThePastedPageOfTheServiceIsAskedOverHttps) {
    const struct {
        const char* pasted;
        const char* webOrigin;
        const char* asked;
    } cases[] = {
        {"http://pan.baidu.com/s/1abc", "https://pan.baidu.com", "https://pan.baidu.com/s/1abc"},
        {"HTTP://Pan.Baidu.com/s/1abc", "https://pan.baidu.com", "https://Pan.Baidu.com/s/1abc"},
        {"http://yun.baidu.com/s/1abc?pwd=ab12", "https://pan.baidu.com",
         "https://yun.baidu.com/s/1abc?pwd=ab12"},
        {"http://baidu.com/s/1abc", "http://127.0.0.1:81", "https://baidu.com/s/1abc"},
        {"http://pan.baidu.com:80/s/1abc", "https://pan.baidu.com",
         "https://pan.baidu.com:80/s/1abc"},
        {"https://pan.baidu.com/s/1abc", "https://pan.baidu.com", "https://pan.baidu.com/s/1abc"},
        // The stand-in named by an http setting keeps its scheme; so does any
        // other server, which gets no cookie of the service's.
        {"http://127.0.0.1:81/s/1abc", "http://127.0.0.1:81", "http://127.0.0.1:81/s/1abc"},
        {"http://127.0.0.1:81/s/1abc", "https://127.0.0.1:81", "https://127.0.0.1:81/s/1abc"},
        {"http://example.org/s/1abc", "https://pan.baidu.com", "http://example.org/s/1abc"},
        {"http://notbaidu.com/s/1abc", "https://pan.baidu.com", "http://notbaidu.com/s/1abc"},
        {"http://baidu.com.example.org/s/1abc", "https://pan.baidu.com",
         "http://baidu.com.example.org/s/1abc"},
    };
    // The pasted address is streamed so that a failure names the case.
    for (const auto& c : cases)
        EXPECT_EQ(ServicePageAddress(c.pasted, c.webOrigin), c.asked) << c.pasted;
}

}  // namespace
}  // namespace lunvexa
