// The service as it is today: its page forms, the fresh sign from tplconfig
// (pinned byte for byte against a recording server, asked again once on an
// errno 112), what each of its error codes tells the user, and a page in
// none of the forms kept beside the log without its secrets.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "resolve/login_cookie.h"
#include "resolve/service_errors.h"
#include "resolve/share_page.h"
#include "resolve/share_parts.h"
#include "resolve/share_resolution.h"
#include "testing/environment_variable.h"
#include "testing/http_test_support.h"
#include "testing/scratch_folder.h"
#include "testing/service_on_server.h"

namespace lunvexa {
namespace {

using testing::Form;
using testing::HttpReply;
using testing::kBrowserAccept;
using testing::kLongAgent;
using testing::RecordingServer;
using testing::Reply;
using testing::RequestTarget;

// Every errno the users of this field report, with the interface that gave
// it, and the one text the user reads for it.
TEST(ServiceErrors, EachCodeOfEachInterfaceHasItsText) {
    // These texts are named once because several rows expect the same one: tooOften for Verify -64
    // and -65, refused for the storage host's 31326, 31362 and a bare 403, expired for 31360 and
    // 31064, and loginNeeded for List 9019 as well as ShareDownload -6.
    const Text loginNeeded = "需要登录网盘账号后才能解析";
    const Text tooOften = "请求过于频繁，请稍后再试";
    const Text refused = "下载地址拒绝访问，请稍后再试";
    const Text expired = "下载地址已过期，请重新解析";
    // Each row pins one pair of interface and code to one text, so the same number can mean
    // different things under different interfaces, as -9 does under Verify and under
    // ShareDownload.
    const struct {
        ServiceCall call;
        long long code;
        Text text;
    } table[] = {
        // The texts the window gave before keep their cases.
        {ServiceCall::Verify, -9, "\xCC\xE1\xC8\xA1\xC2\xEB\xB4\xED\xCE\xF3"},  // 提取码错误
        {ServiceCall::Verify, -12, "提取码错误"},
        {ServiceCall::Verify, -62,
         "\xD0\xE8\xD2\xAA\xD1\xE9\xD6\xA4\xC2\xEB\xA3\xAC\xD4\xDD\xB2\xBB\xD6\xA7\xB3\xD6"},
        {ServiceCall::Verify, -63, "需要验证码，暂不支持"},
        {ServiceCall::Verify, -64, tooOften},
        {ServiceCall::Verify, -65, tooOften},
        {ServiceCall::Verify, 105, "分享地址有误，请检查后重试"},
        {ServiceCall::List, 2, "无法列出文件夹（参数有误或需要登录）"},
        {ServiceCall::List, 8001, "网盘账号受限，无法列出文件"},
        {ServiceCall::List, 9013, "网盘账号受限，无法列出文件"},
        {ServiceCall::List, 9019, loginNeeded},
        {ServiceCall::ShareDownload, -20, "需要验证码，暂不支持"},
        {ServiceCall::ShareDownload, -6, loginNeeded},
        {ServiceCall::ShareDownload, -9, "文件已被删除"},
        {ServiceCall::ShareDownload, -1, "文件内容违规，已被屏蔽"},
        {ServiceCall::ShareDownload, 112, "页面已过期，请重新解析"},
        {ServiceCall::ShareDownload, 113, "签名有误，请重新解析"},
        {ServiceCall::ShareDownload, 116,
         "\xB7\xD6\xCF\xED\xD2\xD1\xCA\xA7\xD0\xA7"},  // 分享已失效
        {ServiceCall::ShareDownload, 118, "提取码已失效，请重新输入提取码"},
        {ServiceCall::ShareDownload, 121, "文件过多，请分批解析"},
        {ServiceCall::ShareDownload, 110, "本机地址被限制访问，请稍后再试"},
        {ServiceCall::Storage, 31326, refused},
        {ServiceCall::Storage, 31362, refused},
        {ServiceCall::Storage, 31360, expired},
        {ServiceCall::Storage, 31064, expired},
        {ServiceCall::Storage, 31045, "网盘账号的登录已过期，需要重新登录"},
        {ServiceCall::Storage, 31066, "文件不存在"},
        {ServiceCall::Storage, 403, refused},
    };
    // Each row is checked twice: directly through ServiceErrorText, and through FailureText as the
    // window reaches it.
    for (const auto& row : table) {
        // The code alone names the row in a failure; where a code repeats across interfaces, the
        // failing expectation's values tell the rows apart.
        SCOPED_TRACE(row.code);
        EXPECT_EQ(ServiceErrorText(row.call, row.code), row.text);
        // The window, -v and the record take it through FailureText.
        ShareResolution r;
        // The step stays ShareDownload whatever the row's interface, so a matching text shows that
        // a known service code outranks the step's own text, even for Verify or Storage codes.
        r.step = ResolveStep::ShareDownload;
        r.serviceError = ServiceError{.call = row.call, .code = row.code};
        EXPECT_EQ(FailureText(r), row.text);
    }
    // A code of one interface means nothing for another; an unknown code
    // leaves the step to speak.
    EXPECT_EQ(ServiceErrorText(ServiceCall::Verify, 112), "");
    // Likewise, 2 has a text only under List, so ShareDownload 2 is empty.
    EXPECT_EQ(ServiceErrorText(ServiceCall::ShareDownload, 2), "");
    // A service error whose code is unknown for its interface does not blank the text; FailureText
    // falls back to what the step ShareGone means.
    ShareResolution unknown;
    unknown.step = ResolveStep::ShareGone;
    unknown.serviceError = ServiceError{.call = ServiceCall::Verify, .code = 2};
    EXPECT_EQ(FailureText(unknown), "分享已失效");
    ShareResolution changed;
    // With no serviceError at all, the step is the only source of the text.
    changed.step = ResolveStep::PageFormat;
    EXPECT_EQ(FailureText(changed), "\xD2\xB3\xC3\xE6\xB8\xF1\xCA\xBD\xD2\xD1\xB1\xE4\xBB\xAF");
}

// StorageRefusalCode prefers a nonzero error_code from the JSON body, as for 403 and 404. It falls
// back to the HTTP status when the body is not JSON or its error_code is 0. For 500, 302 and 0 it
// gives nothing whatever the body holds, so those statuses never count as a refusal.
TEST(ServiceErrors, TheStorageHostsRefusal) {
    EXPECT_EQ(StorageRefusalCode(403, R"({"error_code":31326,"error_msg":"x"})"), 31326);
    EXPECT_EQ(StorageRefusalCode(404, R"({"error_code":31066})"), 31066);
    EXPECT_EQ(StorageRefusalCode(403, "<html>403 Forbidden</html>"), 403);
    EXPECT_EQ(StorageRefusalCode(403, R"({"error_code":0})"), 403);
    EXPECT_EQ(StorageRefusalCode(500, "oops"), std::nullopt);
    EXPECT_EQ(StorageRefusalCode(302, R"({"error_code":31326})"), std::nullopt);
    EXPECT_EQ(StorageRefusalCode(0, ""), std::nullopt);
}

// A one-file listing fragment (fs_id 11, /a.txt, size 1) spliced into page data. The recording
// service below uses the same fs_id 11 for its dlink and for the final /file/11 address.
const std::string kFileList =
    R"("file_list":[{"fs_id":11,"isdir":0,"path":"\/a.txt","server_filename":"a.txt","size":1}])";

// The mset page gives shareid and uk as JSON numbers and comes back with them as digit text, while
// sign and timestamp are absent and read as empty. That empty sign is what sends a resolution to
// tplconfig in the wire tests below.
TEST(TodayPage, ReadsLocalsMsetAndLocalsData) {
    const std::string data =
        R"({"bdstoken":"","shareid":3829,"share_uk":"1099","uk":1099,)" + kFileList + "}";
    const std::optional<TodayPage> mset =
        ReadTodayPage("<html><script>\nlocals.mset(" + data + ");\n</script></html>");
    ASSERT_TRUE(mset);
    EXPECT_EQ(mset->form, PageForm::LocalsMset);
    EXPECT_EQ(mset->fields.shareid, "3829");
    EXPECT_EQ(mset->fields.uk, "1099");
    // The lone file_list entry's fs_id also fills the page's fs_id field.
    EXPECT_EQ(mset->fields.fs_id, "11");
    EXPECT_EQ(mset->fields.sign, "");
    EXPECT_EQ(mset->fields.timestamp, "");
    // entries is set only when a listing was read; here the single entry carries the listed name.
    ASSERT_TRUE(mset->entries);
    ASSERT_EQ(mset->entries->size(), 1u);
    EXPECT_EQ((*mset->entries)[0].nameUtf8, "a.txt");

    // The locals-data form is a script element with id locals-data holding JSON; its numeric
    // timestamp 1700000000 comes back as the text "1700000000".
    const std::optional<TodayPage> script = ReadTodayPage(
        R"(<script id="locals-data" type="application/json">{"shareid":"7","uk":8,"sign":"s9",)"
        R"("timestamp":1700000000,"app_id":"250528",)" +
        kFileList + "}</script>");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->form, PageForm::LocalsData);
    EXPECT_EQ(script->fields.shareid, "7");
    EXPECT_EQ(script->fields.uk, "8");
    EXPECT_EQ(script->fields.sign, "s9");
    EXPECT_EQ(script->fields.timestamp, "1700000000");
    // Every value read here is digits or a short token, so the fields pass the check that guards
    // request building.
    EXPECT_TRUE(ShareFieldsArePlain(script->fields));
}

// Rejected pages: an empty one, the mset mark with no call, a call on an array, an object cut off
// before its end, a locals-data script without the type and fields of the accepted one, and a
// window.yunData assignment.
TEST(TodayPage, AnythingElseIsNoneOfTheForms) {
    for (const std::string& page :
         {std::string(), std::string("<html>locals.mset</html>"), std::string("locals.mset([1,2])"),
          std::string("locals.mset({\"shareid\":1"),
          std::string(R"(<script id="locals-data">{"shareid":1}</script>)"),
          std::string(R"(window.yunData = {"shareid":1};)")}) {
        SCOPED_TRACE(page);
        EXPECT_FALSE(ReadTodayPage(page));
    }
}

TEST(TodayPage, ValuesThatAreNoPlainTokensNeverPass) {
    for (const std::string& data : {std::string(R"({"shareid":"1&evil=1","uk":2})"),
                                    std::string(R"({"shareid":1,"uk":{"a":1}})"),
                                    std::string(R"({"shareid":1,"uk":2,"sign":"a b"})"),
                                    std::string(R"({"shareid":1,"uk":2,"sign":"\u4e2d"})"),
                                    std::string(R"({"shareid":1,"uk":2,"timestamp":1.5})"),
                                    std::string(R"({"shareid":1,"uk":2,"app_id":"1#"})")}) {
        SCOPED_TRACE(data);
        const std::optional<TodayPage> page = ReadTodayPage("locals.mset(" + data + ")");
        ASSERT_TRUE(page);
        EXPECT_FALSE(ShareFieldsArePlain(page->fields));
    }
    // A listing entry carrying only a path, with no fs_id or name, leaves the page readable but
    // marks its list as malformed instead of dropping the entry silently.
    const std::optional<TodayPage> broken =
        ReadTodayPage(R"(locals.mset({"shareid":1,"uk":2,"file_list":[{"path":"\/a"}]}))");
    ASSERT_TRUE(broken);
    EXPECT_TRUE(broken->listMalformed);
}

// The surl goes into the query unchanged, followed by the fixed fields. Any surl that is empty or
// holds '&', a space, '%' or '/' makes the builder give nothing instead of an address.
TEST(Tplconfig, TheRequestAndItsReply) {
    EXPECT_EQ(TplconfigAddress("https://pan.example", "AbC-d_9"),
              "https://pan.example/share/tplconfig?surl=AbC-d_9&fields=sign,timestamp"
              "&channel=chunlei&web=1&app_id=250528&clienttype=0");
    for (const char* surl : {"", "a&b=1", "a b", "a%20", "a/b"})
        EXPECT_FALSE(TplconfigAddress("h", surl));

    // errno 0 with a sign and a numeric timestamp is a usable sign. A missing errno with a string
    // timestamp "17" is accepted too.
    const FreshSign good =
        ReadTplconfigReply(R"({"errno":0,"data":{"sign":"9f3a","timestamp":1700000001}})");
    EXPECT_TRUE(good.Ok());
    EXPECT_EQ(good.sign, "9f3a");
    EXPECT_EQ(good.timestamp, "1700000001");
    EXPECT_EQ(ReadTplconfigReply(R"({"data":{"sign":"9f3a","timestamp":"17"}})").timestamp, "17");
    // A nonzero errno is not Ok, and its value is kept so a caller can report it; here that value
    // is -6.
    const FreshSign refused = ReadTplconfigReply(R"({"errno":-6,"data":{}})");
    EXPECT_FALSE(refused.Ok());
    EXPECT_EQ(refused.errnoValue, -6);
    // Also refused: an empty reply, an empty object, a sign holding '&', a negative timestamp, a
    // numeric sign, and a missing timestamp.
    for (const char* reply : {"", "{}", R"({"data":{"sign":"a&b","timestamp":1}})",
                              R"({"data":{"sign":"ab","timestamp":-1}})",
                              R"({"data":{"sign":1,"timestamp":1}})", R"({"data":{"sign":"ab"}})"})
        EXPECT_FALSE(ReadTplconfigReply(reply).Ok()) << reply;
}

// Secrets appear as cookie assignments (BDUSS, BDCLND), double- and single-quoted object keys
// (bdstoken, sign, STOKEN, randsk, BDUSS_BFESS) and query fields (pwd, sekey). Each value is
// checked to vanish, while uk's value survives. The masked sign shows the replacement "...".
TEST(PageReport, SecretsAreMasked) {
    const std::string page =
        R"(<script>document.cookie = "BDUSS=bduss1; path=/"; var a = {"bdstoken":"tok2",)"
        R"("sign":"sig3","STOKEN":"st4","randsk":"rk5","uk":1099,'BDUSS_BFESS':'bf6'};)"
        R"(x="/s/1a?pwd=pw7&sekey=sk8"; BDCLND=cl9;</script>)";
    const Text kept = PageWithoutSecrets(page);
    for (const char* secret : {"bduss1", "tok2", "sig3", "st4", "rk5", "bf6", "pw7", "sk8", "cl9"})
        EXPECT_EQ(kept.find(secret), Text::npos) << secret << " in " << kept;
    EXPECT_NE(kept.find(R"("uk":1099)"), Text::npos) << kept;
    EXPECT_NE(kept.find(R"("sign":"...")"), Text::npos) << kept;
    // A page 100 characters over kSavedPageLimit comes back exactly kSavedPageLimit long.
    EXPECT_EQ(PageWithoutSecrets(std::string(kSavedPageLimit + 100, 'x')).size(), kSavedPageLimit);
}

// A recording service of today: the page in locals.mset form without a sign,
// tplconfig handing out signs, the share-download interface saying 112 for
// as many askings as given.
struct TodayService {
    // While positive, each share-download asking gets errno 112 and lowers it by one; at zero the
    // asking succeeds.
    int stale = 0;  // share-download askings that get 112
    // The default page is in mset form with no sign or timestamp, so every resolution against it
    // needs tplconfig first.
    std::string page = R"(<html><script>locals.mset({"shareid":3829,"share_uk":"1099",)" +
                       kFileList + R"(});</script></html>)";
    std::string tplconfig;  // replaces the good reply when set
    std::string refusal;    // the final request's 403 body, when set
    std::string pageStatus = "HTTP/1.1 200 OK";
    // Counts tplconfig askings. The nth reply hands out sign "fresh<n>" and timestamp
    // "170000000<n>", so Download(n) names the request that used the nth sign.
    int signs = 0;
    // Set after the server starts, because the dlink must point back at this same server. Runs
    // that end before share-download leave it empty.
    std::string host;

    // Requests are dispatched on their target's prefix; anything unmatched gets 404.
    Reply Answer(const std::string& request) {
        const std::string target = RequestTarget(request);
        // Only the page honours pageStatus, so a 502 can be given for the page alone.
        if (target.rfind("/s/", 0) == 0) return HttpReply(pageStatus, {}, page);
        if (target.rfind("/share/tplconfig", 0) == 0) {
            ++signs;
            return HttpReply("HTTP/1.1 200 OK", {},
                             !tplconfig.empty()
                                 ? tplconfig
                                 : R"({"errno":0,"data":{"sign":"fresh)" + std::to_string(signs) +
                                       R"(","timestamp":170000000)" + std::to_string(signs) + "}}");
        }
        if (target.rfind("/api/sharedownload", 0) == 0) {
            if (stale > 0) {
                --stale;
                return HttpReply("HTTP/1.1 200 OK", {}, R"({"errno":112,"request_id":1})");
            }
            return HttpReply("HTTP/1.1 200 OK", {},
                             R"({"errno":0,"list":[{"fs_id":11,"dlink":"http:\/\/)" + host +
                                 R"(\/file\/11"}]})");
        }
        // The storage cookie request is answered with a pcsett cookie and an empty body.
        if (target.rfind("/rest/2.0/pcs/file", 0) == 0)
            return HttpReply("HTTP/1.1 200 OK", {"Set-Cookie: pcsett=abc-1; path=/"}, "");
        if (target.rfind("/file/", 0) == 0)
            return refusal.empty() ? HttpReply("HTTP/1.1 302 Found",
                                               {"Location: http://real.example" + target}, "")
                                   : HttpReply("HTTP/1.1 403 Forbidden", {}, refusal);
        return HttpReply("HTTP/1.1 404 Not Found", {}, "");
    }
};

// Reduces each recorded request to its target, so that a test compares the order of calls without
// the headers.
std::vector<std::string> Targets(const RecordingServer& server) {
    std::vector<std::string> targets;
    for (const std::string& request : server.Requests()) targets.push_back(RequestTarget(request));
    return targets;
}

// The tplconfig target for a resolution of /s/1Today: the leading '1' is dropped, leaving surl
// Today.
const std::string kTplconfig =
    "/share/tplconfig?surl=Today&fields=sign,timestamp&channel=chunlei&web=1&app_id=250528"
    "&clienttype=0";

// The share-download target made with the nth fresh sign. bdstoken is empty because no page here
// carries a nonempty one.
std::string Download(int n) {
    return "/api/sharedownload?sign=fresh" + std::to_string(n) + "&timestamp=170000000" +
           std::to_string(n) + "&bdstoken=&channel=chunlei&clienttype=0&web=1&app_id=250528";
}

TEST(TodayOnTheWire, ThePageWithoutASignTakesOneFromTplconfig) {
    TodayService service;
    RecordingServer server([&](const std::string& request) { return service.Answer(request); });
    service.host = server.HostPort();
    testing::ServeServiceFrom(server);
    testing::ExpireLoopbackCookies();

    // One resolution makes five requests: the page, tplconfig, share-download, the storage cookie
    // and the final /file/11.
    const ShareResolution r = ResolveShare(server.Address("/s/1Today"));
    ASSERT_TRUE(r.Succeeded()) << r.reason;
    EXPECT_EQ(r.files[0].address, "http://real.example/file/11");
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 5u);
    // The tplconfig request carries the same headers as the others, with its Referer set to its
    // own address.
    EXPECT_EQ(requests[1],
              Form(server, "GET " + kTplconfig + " HTTP/1.1",
                   {kLongAgent, kBrowserAccept, "Referer: " + server.Address(kTplconfig),
                    "Accept-Language: zh-cn"}));
    // The body names the share by uk 1099 and primaryid 3829 (the page's shareid), and the file as
    // fid_list [11] percent-encoded. Content-Length is taken from this exact text.
    const std::string form = "encrypt=0&product=share&uk=1099&primaryid=3829&fid_list=%5B11%5D";
    EXPECT_EQ(requests[2],
              Form(server, "POST " + Download(1) + " HTTP/1.1",
                   {kLongAgent, kBrowserAccept, "Referer: " + server.Address(Download(1)),
                    "Accept-Language: zh-cn", "Content-Type: application/x-www-form-urlencoded",
                    "Content-Length: " + std::to_string(form.size())},
                   form));
}

// A login cookie never travels in clear: against a service on plain http
// every request goes out byte for byte as without one.
TEST(TodayOnTheWire, ALoginCookieNeverGoesOverHttp) {
    TodayService service;
    RecordingServer server([&](const std::string& request) { return service.Answer(request); });
    service.host = server.HostPort();
    testing::ServeServiceFrom(server);
    std::size_t anonymous = 0;
    // The same resolution runs first without a login cookie and then with one. Resetting signs
    // makes the second run ask with fresh1 again, so its requests can equal the first run's byte
    // for byte.
    for (const bool signedIn : {false, true}) {
        service.signs = 0;
        testing::ExpireLoopbackCookies();
        UseLoginCookie(signedIn ? "BDUSS=n0tInCl34r; STOKEN=n0rTh1s" : "");
        const ShareResolution r = ResolveShare(server.Address("/s/1Today"));
        // The cookie is cleared before the assertion, so a failed resolution does not leave it set
        // for later tests.
        UseLoginCookie("");
        ASSERT_TRUE(r.Succeeded()) << r.reason;
        if (!signedIn) anonymous = server.Requests().size();
    }
    const std::vector<std::string> requests = server.Requests();
    // Five requests per run; the second five must repeat the first five exactly, with no cookie
    // header added.
    ASSERT_EQ(anonymous, 5u);
    ASSERT_EQ(requests.size(), 2 * anonymous);
    for (std::size_t i = 0; i < anonymous; ++i) EXPECT_EQ(requests[anonymous + i], requests[i]);
}

TEST(TodayOnTheWire, AStaleSignIsFetchedAgainOnceAndAskedWithOnce) {
    const struct {
        int stale;
        bool resolves;
        std::vector<std::string> targets;
    } cases[] = {
        {1,
         true,
         {"/s/1Today", kTplconfig, Download(1), kTplconfig, Download(2),
          "/rest/2.0/pcs/file?method=plantcookie&type=ett", "/file/11"}},
        // Not more than once: a second 112 ends the resolution and says so.
        {2, false, {"/s/1Today", kTplconfig, Download(1), kTplconfig, Download(2)}},
        {5, false, {"/s/1Today", kTplconfig, Download(1), kTplconfig, Download(2)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stale);
        TodayService service;
        service.stale = c.stale;
        RecordingServer server([&](const std::string& request) { return service.Answer(request); });
        service.host = server.HostPort();
        testing::ServeServiceFrom(server);
        const ShareResolution r = ResolveShare(server.Address("/s/1Today"));
        EXPECT_EQ(r.Succeeded(), c.resolves) << r.reason;
        EXPECT_EQ(Targets(server), c.targets);
        if (!c.resolves) {
            // The second 112 is reported as a share-download failure with that code, and the user
            // reads the text for 112.
            EXPECT_EQ(r.step, ResolveStep::ShareDownload);
            ASSERT_TRUE(r.serviceError);
            EXPECT_EQ(*r.serviceError,
                      (ServiceError{.call = ServiceCall::ShareDownload, .code = 112}));
            EXPECT_EQ(FailureText(r), "页面已过期，请重新解析");
        }
    }
}

TEST(TodayOnTheWire, TheLocalsDataFormAndASignOnThePage) {
    TodayService service;
    // The page already carries sign fresh1 and timestamp 1700000001, so share-download is asked at
    // once with exactly what Download(1) expects, and tplconfig is never asked.
    service.page = R"(<script id="locals-data" type="application/json">{"shareid":3829,"uk":1099,)"
                   R"("sign":"fresh1","timestamp":1700000001,)" +
                   kFileList + "}</script>";
    RecordingServer server([&](const std::string& request) { return service.Answer(request); });
    service.host = server.HostPort();
    testing::ServeServiceFrom(server);
    const ShareResolution r = ResolveShare(server.Address("/s/1Today"));
    ASSERT_TRUE(r.Succeeded()) << r.reason;
    EXPECT_EQ(Targets(server), (std::vector<std::string>{
                                   "/s/1Today", Download(1),
                                   "/rest/2.0/pcs/file?method=plantcookie&type=ett", "/file/11"}));
}

// The yunData.setData form is tried first: a page holding it is read by its
// marks, whatever else the page holds, so such pages give the same fields.
TEST(TodayOnTheWire, AYunDataPageTakesTheOldPathFirst) {
    TodayService service;
    // The yunData values, sign old9 and app_id 598712, appear in the request in place of the fixed
    // 250528. The locals.mset fields on the same page (shareid 1, uk 2) play no part.
    service.page =
        R"(<script>yunData.setData({"sign":"old9","timestamp":1400000000,"shareid":3829,)"
        R"("uk":1099,"app_id":"598712","fs_id":11,"file_list":{"list":[{"fs_id":11,)"
        R"("path":"\/a.txt"}]}});locals.mset({"shareid":1,"uk":2});</script>)";
    RecordingServer server([&](const std::string& request) { return service.Answer(request); });
    service.host = server.HostPort();
    testing::ServeServiceFrom(server);
    const ShareResolution r = ResolveShare(server.Address("/s/1Today"));
    ASSERT_TRUE(r.Succeeded()) << r.reason;
    EXPECT_EQ(Targets(server),
              (std::vector<std::string>{
                  "/s/1Today",
                  "/api/sharedownload?sign=old9&timestamp=1400000000&bdstoken=&channel=chunlei"
                  "&clienttype=0&web=1&app_id=598712",
                  "/rest/2.0/pcs/file?method=plantcookie&type=ett", "/file/11"}));
}

// A refusal errno, a sign holding '&', and a reply that is not JSON each end the resolution as
// SharePage after just the page and tplconfig requests. The bad sign never appears in any request.
TEST(TodayOnTheWire, ATplconfigThatGivesNoSignEndsBeforeTheInterface) {
    for (const std::string& reply :
         {std::string(R"({"errno":-6})"),
          std::string(R"({"errno":0,"data":{"sign":"a&evil=1","timestamp":1}})"),
          std::string("<html>")}) {
        SCOPED_TRACE(reply);
        // host stays unset because no run here reaches share-download.
        TodayService service;
        service.tplconfig = reply;
        RecordingServer server([&](const std::string& request) { return service.Answer(request); });
        testing::ServeServiceFrom(server);
        const ShareResolution r = ResolveShare(server.Address("/s/1Today"));
        EXPECT_EQ(r.step, ResolveStep::SharePage) << r.reason;
        EXPECT_EQ(Targets(server), (std::vector<std::string>{"/s/1Today", kTplconfig}));
        for (const std::string& request : server.Requests())
            EXPECT_EQ(request.find("evil"), std::string::npos);
    }
}

TEST(TodayOnTheWire, TheStorageHostsRefusalSaysWhy) {
    const struct {
        std::string body;
        long long code;
        Text text;
    } cases[] = {
        {R"({"error_code":31326,"error_msg":"user is not authorized"})", 31326,
         "下载地址拒绝访问，请稍后再试"},
        {R"({"error_code":31360,"error_msg":"url expired"})", 31360, "下载地址已过期，请重新解析"},
        {R"({"error_code":31045})", 31045, "网盘账号的登录已过期，需要重新登录"},
        {"<html><body>403 Forbidden</body></html>", 403, "下载地址拒绝访问，请稍后再试"},
        // A long body is read only as far as the limit.
        {std::string(64 * 1024, 'x'), 403, "下载地址拒绝访问，请稍后再试"},
    };
    // Every case runs the whole resolution up to the final request, which receives the 403 with
    // the case's body.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        TodayService service;
        service.refusal = c.body;
        RecordingServer server([&](const std::string& request) { return service.Answer(request); });
        service.host = server.HostPort();
        testing::ServeServiceFrom(server);
        const ShareResolution r = ResolveShare(server.Address("/s/1Today"));
        EXPECT_EQ(r.step, ResolveStep::FinalRequest) << r.reason;
        ASSERT_TRUE(r.serviceError);
        EXPECT_EQ(*r.serviceError, (ServiceError{.call = ServiceCall::Storage, .code = c.code}));
        EXPECT_EQ(FailureText(r), c.text);
    }
}

// A value of today's page that is no plain token ends the resolution
// before it reaches a request.
TEST(TodayOnTheWire, HostileValuesOfTodaysPageNeverReachARequest) {
    // The values are: a shareid holding '&', a uk holding a real line break that would start a new
    // header line, a sign holding '&', and a listed fs_id holding '&'. Each must stop the
    // resolution after the page request alone.
    for (const std::string& data :
         {std::string(R"({"shareid":"1&evil=1","share_uk":"1099",)") + kFileList + "}",
          std::string(R"({"shareid":3829,"uk":"1099
X-Evil: 1",)") +
              kFileList + "}",
          std::string(R"({"shareid":3829,"uk":1099,"sign":"a&evil=1","timestamp":1,)") + kFileList +
              "}",
          std::string(
              R"({"shareid":3829,"uk":1099,"file_list":[{"fs_id":"11&evil","path":"\/a"}]})")}) {
        SCOPED_TRACE(data);
        TodayService service;
        service.page = "<script>locals.mset(" + data + ");</script>";
        RecordingServer server([&](const std::string& request) { return service.Answer(request); });
        testing::ServeServiceFrom(server);
        const ShareResolution r = ResolveShare(server.Address("/s/1Today"));
        EXPECT_EQ(r.step, ResolveStep::SharePage) << r.reason;
        // Only the page request reaches the server, so neither tplconfig nor share-download is
        // asked.
        EXPECT_EQ(server.Requests().size(), 1u);
        for (const std::string& request : server.Requests()) {
            EXPECT_EQ(request.find("evil"), std::string::npos) << request;
            EXPECT_EQ(request.find("Evil"), std::string::npos) << request;
        }
    }
}

// Read in binary mode so the bytes compared are exactly those written.
std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(TodayOnTheWire, APageInNoneOfTheFormsSaysSoAndIsKeptBesideTheLog) {
    TodayService service;
    // The page holds secrets but none of the readable forms, so it is kept beside the log with its
    // secrets masked.
    service.page = R"(<script>document.cookie="BDUSS=bdussSecret";)"
                   R"(var s = {"bdstoken":"tokenSecret","sign":"signSecret","uk":1099};</script>)";
    RecordingServer server([&](const std::string& request) { return service.Answer(request); });
    testing::ServeServiceFrom(server);
    const testing::ScratchFolder folder;
    const std::filesystem::path log = folder.Folder() / "lunvexa.log";
    // LUNVEXA_LOG points the log into the scratch folder for this resolution only and is cleared
    // at once afterwards.
    testing::SetVariable("LUNVEXA_LOG", log.string());
    const ShareResolution r = ResolveShare(server.Address("/s/1Today"));
    testing::SetVariable("LUNVEXA_LOG", "");
    EXPECT_EQ(r.step, ResolveStep::PageFormat) << r.reason;
    EXPECT_EQ(FailureText(r), "页面格式已变化");

    std::vector<std::filesystem::path> kept;
    // A kept page is recognized by the log's name followed by ".page-"; exactly one such page must
    // exist.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Folder()))
        if (entry.path().filename().string().rfind("lunvexa.log.page-", 0) == 0)
            kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    const std::string page = ReadWhole(kept[0]);
    // The kept copy still holds uk's value, but none of the three secrets.
    EXPECT_NE(page.find(R"("uk":1099)"), std::string::npos) << page;
    for (const char* secret : {"bdussSecret", "tokenSecret", "signSecret"})
        EXPECT_EQ(page.find(secret), std::string::npos) << page;
    // The record is read here, before the second resolution, so the lines checked below come from
    // the page-format failure alone.
    const std::string record = ReadWhole(log);
    // A server's error page says nothing of the form: it is neither named so nor kept.
    TodayService failing;
    // A 502 page is reported as SharePage and must add no kept page.
    failing.pageStatus = "HTTP/1.1 502 Bad Gateway";
    failing.page = "<html><body>502 Bad Gateway</body></html>";
    RecordingServer broken([&](const std::string& request) { return failing.Answer(request); });
    testing::ServeServiceFrom(broken);
    testing::SetVariable("LUNVEXA_LOG", log.string());
    const ShareResolution gateway = ResolveShare(broken.Address("/s/1Today"));
    testing::SetVariable("LUNVEXA_LOG", "");
    EXPECT_EQ(gateway.step, ResolveStep::SharePage) << gateway.reason;
    EXPECT_FALSE(broken.Requests().empty());  // the 502 came, not a failed handshake
    std::size_t pages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Folder()))
        pages += entry.path().filename().string().rfind("lunvexa.log.page-", 0) == 0;
    // Still one kept page: the 502 body was not kept.
    EXPECT_EQ(pages, 1u);
    // The record names the kept page, then the failure as page format, with the same text the user
    // reads.
    EXPECT_NE(record.find("resolve\tpage kept\t"), std::string::npos) << record;
    EXPECT_NE(record.find("resolve\tfailed\tpage format\t"), std::string::npos) << record;
    EXPECT_NE(record.find("页面格式已变化"), std::string::npos) << record;
#ifndef _WIN32
    // Outside Windows, the kept page is readable and writable by its owner only.
    EXPECT_EQ(std::filesystem::status(kept[0]).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
}

}  // namespace
}  // namespace lunvexa
