// The pure pieces: what a pasted text names, the requests of a protected
// share and of a folder, the JSON readers and the texts the window shows.
#include "resolve/share_parts.h"

#include <gtest/gtest.h>

#include "resolve/json_reader.h"
#include "resolve/listed_md5.h"
#include "resolve/share_resolution.h"

namespace lunvexa {
namespace {

// Each case pastes a text as people send it and checks what ParsePastedShare finds, with empty
// strings for what the text does not give. The surl drops the "1" after "/s/", the first share
// address wins, and "?pwd=" in the address outranks a code in the text. A GBK lead byte such as
// 0x81 swallows the 'p' after it, so "pwd" there is no mark.
TEST(PastedShare, MessagesAsPeoplePasteThem) {
    const struct {
        const char* what;
        Text pasted;
        bool found;
        Text pageAddress, surl, shareid, uk, code;
    } cases[] = {
        {"a bare address", "https://pan.baidu.com/s/1AbCdEf", true,
         "https://pan.baidu.com/s/1AbCdEf", "AbCdEf", "", "", ""},
        {"the service's message",
         "链接: https://pan.baidu.com/s/1AbC-d_Ef 提取码: ab12 "
         "复制这段内容后打开百度网盘手机App，操作更方便哦",
         true, "https://pan.baidu.com/s/1AbC-d_Ef", "AbC-d_Ef", "", "", "ab12"},
        {"full-width colons and line breaks",
         "链接：http://pan.baidu.com/s/1xyz\r\n提取码：Q9w8\r\n--来自分享", true,
         "http://pan.baidu.com/s/1xyz", "xyz", "", "", "Q9w8"},
        {"a full-width blank after the colon", "提取码：　k7k7 链接：http://h/s/1abc", true,
         "http://h/s/1abc", "abc", "", "", "k7k7"},
        {"the code before the address", "密码:ab12\nhttp://h/s/1abc", true, "http://h/s/1abc",
         "abc", "", "", "ab12"},
        {"pwd in the text", "http://h/s/1abc pwd abcd", true, "http://h/s/1abc", "abc", "", "",
         "abcd"},
        {"?pwd= wins over the text", "链接：https://h/s/1abc?pwd=wxyz 提取码：ab12", true,
         "https://h/s/1abc?pwd=wxyz", "abc", "", "", "wxyz"},
        {"?pwd= wins over a code before the address",
         "提取码：ab12 链接：https://h/s/1abc?pwd=wxyz", true, "https://h/s/1abc?pwd=wxyz", "abc",
         "", "", "wxyz"},
        {"a fragment", "https://h/s/1abc#list/path=%2F", true, "https://h/s/1abc#list/path=%2F",
         "abc", "", "", ""},
        {"?pwd= and a fragment", "https://h/s/1abc?pwd=ab12#x", true, "https://h/s/1abc?pwd=ab12#x",
         "abc", "", "", "ab12"},
        {"Chinese right after the address", "https://h/s/1abc提取码:ab12", true, "https://h/s/1abc",
         "abc", "", "", "ab12"},
        {"a full stop after the address", "see http://h/s/1abc. 提取码 ab12", true,
         "http://h/s/1abc", "abc", "", "", "ab12"},
        {"several addresses: the first share", "http://h/help http://h/s/1first http://h/s/1second",
         true, "http://h/s/1first", "first", "", "", ""},
        {"the verify page's address", "http://h/share/init?surl=abc&pwd=ab12", true,
         "http://h/s/1abc", "abc", "", "", "ab12"},
        {"shareid and uk", "http://h/share/link?shareid=123&uk=456", true,
         "http://h/share/link?shareid=123&uk=456", "", "123", "456", ""},
        {"uk first", "http://h/share/link?uk=456&shareid=123", true,
         "http://h/share/link?uk=456&shareid=123", "", "123", "456", ""},
        {"a code of five letters is none", "http://h/s/1abc 提取码: abcde", true, "http://h/s/1abc",
         "abc", "", "", ""},
        {"a code of three letters is none", "http://h/s/1abc 提取码: abc", true, "http://h/s/1abc",
         "abc", "", "", ""},
        {"a second byte that looks like pwd is no mark",
         ConcatText("http://h/s/1abc ", Text("\x81pwd abcd")), true, "http://h/s/1abc", "abc", "",
         "", ""},
        {"nothing", "", false, "", "", "", "", ""},
        {"blanks", "   ", false, "", "", "", "", ""},
        {"no share path", "http://h/s/abc", false, "", "", "", "", ""},
        {"not http", "ftp://h/s/1abc", false, "", "", "", "", ""},
        {"no host", "http:///s/1abc", false, "", "", "", "", ""},
        {"a user part", "http://u@h/s/1abc", false, "", "", "", "", ""},
        {"a share/link without uk", "http://h/share/link?shareid=123", false, "", "", "", "", ""},
        {"a share/link with letters", "http://h/share/link?shareid=12a&uk=4", false, "", "", "", "",
         ""},
        {"a share/init without surl", "http://h/share/init?x=1", false, "", "", "", "", ""},
    };
    // ASSERT ends the whole test at the first case whose found flag differs, since the fields of a
    // missing share cannot be compared.
    for (const auto& c : cases) {
        const std::optional<PastedShare> share = ParsePastedShare(c.pasted);
        ASSERT_EQ(share.has_value(), c.found) << c.what;
        if (!share) continue;
        EXPECT_EQ(share->pageAddress, c.pageAddress) << c.what;
        EXPECT_EQ(share->surl, c.surl) << c.what;
        EXPECT_EQ(share->shareid, c.shareid) << c.what;
        EXPECT_EQ(share->uk, c.uk) << c.what;
        EXPECT_EQ(share->code, c.code) << c.what;
    }
}

// The code marks must be matched as GBK byte sequences, with or without a blank before the code.
TEST(PastedShare, MarksAreGbkBytes) {
    // 提取码 and the full-width colon as the edit box hands them over.
    const Text pasted =
        "http://h/s/1abc \xCC\xE1\xC8\xA1\xC2\xEB\xA3\xBA"
        "ab12";
    // value() throws when nothing is found, which fails the test, so these checks also need the
    // address to be recognised.
    EXPECT_EQ(ParsePastedShare(pasted).value().code, "ab12");
    EXPECT_EQ(ParsePastedShare("http://h/s/1abc \xC3\xDC\xC2\xEB ab12").value().code,
              "ab12");  // 密码
}

// A fixed time of 1700000000123 makes the verify address repeatable, so a change to any fixed
// query field or its order shows up here.
TEST(ShareRequests, TheCodeCheckByteForByte) {
    EXPECT_EQ(ShareVerifyAddress("https://pan.example", "AbC-d_Ef", 1700000000123),
              "https://pan.example/share/"
              "verify?surl=AbC-d_Ef&t=1700000000123&channel=chunlei&web=1&app_id=250528"
              "&bdstoken=&clienttype=0");
    EXPECT_EQ(ShareVerifyHeaders("https://pan.example", "AbC"),
              "Referer: https://pan.example/share/init?surl=AbC\r\n");
    EXPECT_EQ(ShareVerifyForm("ab12"), "pwd=ab12&vcode=&vcode_str=");
}

// The space, '&' and '=' in the path are all escaped in small hex, so the dir value can neither
// end early nor add a field.
TEST(ShareRequests, TheFolderListingByteForByte) {
    EXPECT_EQ(ShareListAddress("https://pan.example", "1099", "3829", "/资料/a b&c=d", 2).value(),
              "https://pan.example/share/"
              "list?uk=1099&shareid=3829&dir=%2f%d7%ca%c1%cf%2fa%20b%26c%3dd&page=2&num=100"
              "&order=name&desc=0&web=1&app_id=250528&channel=chunlei&clienttype=0");
    EXPECT_EQ(
        ShareListAddress("https://h", "1099", "3829", "/x", 1).value(),
        "https://h/share/list?uk=1099&shareid=3829&dir=%2fx&page=1&num=100&order=name&desc=0&web=1"
        "&app_id=250528&channel=chunlei&clienttype=0");
    // Each refused case breaks one rule: letters or a blank in a number, a path without its slash
    // or empty, page 0, a path of 1025 bytes, one past kPathLimit, or a NUL kept in the Text by
    // its explicit length of 4.
    const struct {
        Text uk, shareid, path;
        int page;
    } refused[] = {{"1a", "1", "/x", 1},
                   {"1", "1 2", "/x", 1},
                   {"1", "1", "x", 1},
                   {"1", "1", "", 1},
                   {"1", "1", "/x", 0},
                   {"1", "1", Text(1025, '/'), 1},
                   {"1", "1", Text("/a\0b", 4), 1}};
    for (const auto& c : refused)
        EXPECT_FALSE(ShareListAddress("h", c.uk, c.shareid, c.path, c.page)) << c.path;
}

// With one id the list has no separator; with three the ids are joined by "%2C", and the extra
// from SekeyExtra comes last.
TEST(ShareRequests, TheShareDownloadFormForSeveralFilesAndACode) {
    EXPECT_EQ(ShareDownloadFormFor("1099", "3829", {"7855"}),
              "encrypt=0&product=share&uk=1099&primaryid=3829&fid_list=%5B7855%5D");
    EXPECT_EQ(ShareDownloadFormFor("1099", "3829", {"1", "22", "333"},
                                   SekeyExtra("ab%2Bc%2F%3D").value()),
              "encrypt=0&product=share&uk=1099&primaryid=3829&fid_list=%5B1%2C22%2C333%5D"
              "&extra=%7B%22sekey%22%3A%22ab%2Bc%2F%3D%22%7D");
    // Refused: a decoded quote, backslash or carriage return, an escape that is unfinished or not
    // hex, and an empty randsk.
    for (const char* randsk : {"a%22b", "a%5Cb", "a%0Db", "a%2", "%zz", ""})
        EXPECT_FALSE(SekeyExtra(randsk)) << randsk;
}

// The accepted value keeps its percent escapes; refused are the empty value, a blank, ';', ',', a
// quote, a backslash, a line break, the byte 0x80 and 513 bytes, one past the limit.
TEST(ShareRequests, ARandskGoesIntoACookieOnlyAsAPlainValue) {
    EXPECT_TRUE(IsPlainCookieValue("ab%2Bc%2F%3D"));
    for (const Text& v : std::vector<Text>{"", "a b", "a;b", "a,b", "a\"b", "a\\b", "a\r\nb",
                                           "a\x80", Text(513, 'a')})
        EXPECT_FALSE(IsPlainCookieValue(v)) << v;
}

// Only Done fills randsk. An errno given as a string or in exponent form, text trailing the JSON,
// an HTML page and an empty reply all stay at Verify, as does errno 0 with a randsk that is
// missing, not a string or not plain.
TEST(ShareReplies, TheCodeCheckSaysWhatHappened) {
    const struct {
        const char* reply;
        ResolveStep step;
        const char* randsk;
    } cases[] = {
        {R"({"errno":0,"err_msg":"","request_id":1,"randsk":"ab%2Bc"})", ResolveStep::Done,
         "ab%2Bc"},
        {R"({"errno":-9,"err_msg":""})", ResolveStep::WrongCode, ""},
        {R"({"errno":-62})", ResolveStep::PictureCode, ""},
        {R"({"errno":-63})", ResolveStep::PictureCode, ""},
        {R"({"errno":-12})", ResolveStep::ShareGone, ""},
        {R"({"errno":0,"randsk":"a;b"})", ResolveStep::Verify, ""},
        {R"({"errno":0,"randsk":"a%22b"})", ResolveStep::Verify, ""},
        {R"({"errno":0,"randsk":5})", ResolveStep::Verify, ""},
        {R"({"errno":0})", ResolveStep::Verify, ""},
        {R"({"errno":"0","randsk":"a"})", ResolveStep::Verify, ""},
        {R"({"errno":1e3})", ResolveStep::Verify, ""},
        {R"({"errno":0,"randsk":"a"} trailing)", ResolveStep::Verify, ""},
        {"<html>timeout</html>", ResolveStep::Verify, ""},
        {"", ResolveStep::Verify, ""},
    };
    for (const auto& c : cases) {
        const VerifyOutcome outcome = ReadVerifyReply(c.reply);
        EXPECT_EQ(outcome.step, c.step) << c.reply;
        EXPECT_EQ(outcome.randsk, c.randsk) << c.reply;
    }
}

// Checked only by outcome: upper-case hex is lowered, the altered forms map to the plain value
// given, and a wrong letter, 31 characters or an empty value gives nothing.
TEST(ListedMd5, PlainOrUnscrambled) {
    struct Case {
        const char* listed;
        std::optional<Text> plain;
    } cases[] = {
        {"17093f5a946db5c366e85130960450fe", Text("17093f5a946db5c366e85130960450fe")},
        {"17093F5A946DB5C366E85130960450FE", Text("17093f5a946db5c366e85130960450fe")},
        {"954ef0a49ua2f2b597271599ef439cdf", Text("17093f5a946db5c366e85130960450fe")},
        {"954ef0a49Ua2f2b597271599ef439cdf", Text("17093f5a946db5c366e85130960450fe")},
        {"888888888o8888888888888888888888", Text("0123456789abcdef0123456789abcdef")},
        {"954ef0a49wa2f2b597271599ef439cdf", std::nullopt},  // past v
        {"954ef0a4xua2f2b597271599ef439cdf", std::nullopt},
        {"17093f5a946db5c366e85130960450f", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(PlainListedMd5(c.listed), c.plain) << c.listed;
}

TEST(ShareReplies, EntriesOfAPageAndOfAListing) {
    const Text page =
        R"(<script>window.shareData = {"sign":"s","file_list":{"errno":0,"list":[)"
        R"({"fs_id":11,"isdir":0,"path":"\/\u8bf4\u660e.txt","server_filename":"\u8bf4\u660e.txt","size":5},)"
        R"({"fs_id":"12","isdir":1,"path":"\/\u8d44\u6599","server_filename":"\u8d44\u6599","size":0}]}};</script>)";
    const std::optional<std::vector<ShareEntry>> entries = ShareEntriesFromPage(page);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].fsId, "11");
    EXPECT_FALSE((*entries)[0].isDir);
    EXPECT_EQ(NameToGbk((*entries)[0].nameUtf8), "说明.txt");
    EXPECT_EQ((*entries)[0].size, 5u);
    EXPECT_TRUE((*entries)[1].isDir);
    EXPECT_EQ((*entries)[1].pathUtf8, "/\xE8\xB5\x84\xE6\x96\x99");

    const struct {
        const char* what;
        Text list;
    } malformed[] = {
        {"an fs_id with a bracket", R"([{"fs_id":"1]","path":"\/a"}])"},
        {"an fs_id that is no whole number", R"([{"fs_id":1.5,"path":"\/a"}])"},
        {"a negative fs_id", R"([{"fs_id":-1,"path":"\/a"}])"},
        {"an fs_id of 21 digits", R"([{"fs_id":123456789012345678901,"path":"\/a"}])"},
        {"a path without its slash", R"([{"fs_id":1,"path":"a"}])"},
        {"an isdir of 2", R"([{"fs_id":1,"path":"\/a","isdir":2}])"},
        {"a size that is text", R"([{"fs_id":1,"path":"\/a","size":"x"}])"},
        {"no fs_id", R"([{"path":"\/a"}])"},
        {"a folder without a path", R"([{"fs_id":1,"isdir":1,"server_filename":"d"}])"},
        {"a file without a path or a name", R"([{"fs_id":1,"isdir":0,"size":1}])"},
        {"a file without a path and with an empty name",
         R"([{"fs_id":1,"isdir":0,"server_filename":"","size":1}])"},
        {"a name past the limit", ConcatText(R"([{"fs_id":1,"path":"\/a","server_filename":")",
                                             Text(kNameLimit + 1, 'n'), R"("}])")},
        {"a path with a NUL, which cannot be listed", R"([{"fs_id":1,"path":"\/a\u0000b"}])"},
    };
    // Each malformed list is tried both as a page's file_list and as a listing reply: the page
    // gives nothing and the listing stays at FolderList, so both readers keep one rule for
    // entries.
    for (const auto& c : malformed) {
        EXPECT_FALSE(ShareEntriesFromPage(ConcatText(R"("file_list":)", c.list))) << c.what;
        EXPECT_EQ(ReadListReply(ConcatText(R"({"errno":0,"list":)", c.list, "}")).step,
                  ResolveStep::FolderList)
            << c.what;
    }
    // An empty list is not malformed: the listing is Done with no entries.
    EXPECT_EQ(ReadListReply(R"({"errno":0,"list":[]})").step, ResolveStep::Done);

    // A path is needed only to walk a folder: a file without one is named by server_filename.
    const struct {
        const char* what;
        Text list;
        const char* name;
    } sound[] = {
        {"a file without a path", R"([{"fs_id":5,"server_filename":"a.txt","size":3,"isdir":0}])",
         "a.txt"},
        {"an empty name, taken from the path",
         R"([{"fs_id":5,"path":"\/d\/a.txt","server_filename":"","isdir":0}])", "a.txt"},
        {"a name at the limit",
         ConcatText(R"([{"fs_id":5,"path":"\/a","server_filename":")", Text(kNameLimit, 'n'),
                    R"("}])"),
         nullptr},
    };
    // Both readers take these: a file needs only fs_id and a name, an empty server_filename falls
    // back to the path after its last '/', and a name of exactly kNameLimit bytes is kept; a null
    // name stands for that long name.
    for (const auto& c : sound) {
        const std::optional<std::vector<ShareEntry>> read =
            ShareEntriesFromPage(ConcatText(R"("file_list":)", c.list));
        ASSERT_TRUE(read && read->size() == 1) << c.what;
        EXPECT_EQ((*read)[0].fsId, "5") << c.what;
        EXPECT_EQ((*read)[0].nameUtf8, c.name ? Text(c.name) : Text(kNameLimit, 'n')) << c.what;
        EXPECT_EQ(ReadListReply(ConcatText(R"({"errno":0,"list":)", c.list, "}")).step,
                  ResolveStep::Done)
            << c.what;
    }

    // Control bytes in a name keep the file and its neighbours; the shown name replaces them.
    const Text odd =
        R"([{"fs_id":1,"path":"\/a"},{"fs_id":2,"path":"\/a\r\nb\u0001\u007f","server_filename":"a\r\nb\u0001\u007f"},{"fs_id":3,"path":"\/c"}])";
    const std::optional<std::vector<ShareEntry>> kept =
        ShareEntriesFromPage(ConcatText(R"("file_list":)", odd));
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->size(), 3u);
    EXPECT_EQ(NameToGbk((*kept)[1].nameUtf8), "a__b__");
    EXPECT_EQ(NameToGbk((*kept)[1].pathUtf8), "/a__b__");
    // The listing reader keeps all three as well, so a control byte never shortens a folder's
    // contents.
    EXPECT_EQ(ReadListReply(ConcatText(R"({"errno":0,"list":)", odd, "}")).entries.size(), 3u);
    // Any nonzero errno in a listing gives ShareGone, while text that is not JSON keeps
    // FolderList.
    EXPECT_EQ(ReadListReply(R"({"errno":-7})").step, ResolveStep::ShareGone);
    EXPECT_EQ(ReadListReply("{").step, ResolveStep::FolderList);
}

// Links come back in reply order as pairs of fs_id text and dlink, with the escaped slashes
// decoded; a nonzero errno or a reply without a list stays at ShareDownload.
TEST(ShareReplies, DownloadLinksByFile) {
    const DownloadLinks links = ReadShareDownloadReply(
        R"({"errno":0,"list":[{"fs_id":1,"dlink":"http:\/\/d\/file\/1"},{"fs_id":2,"dlink":"http:\/\/d\/file\/2"}]})");
    ASSERT_EQ(links.step, ResolveStep::Done);
    EXPECT_EQ(links.links, (std::vector<std::pair<Text, Text>>{{"1", "http://d/file/1"},
                                                               {"2", "http://d/file/2"}}));
    EXPECT_EQ(ReadShareDownloadReply(R"({"errno":112,"show_msg":"x"})").step,
              ResolveStep::ShareDownload);
    EXPECT_EQ(ReadShareDownloadReply(R"({"errno":0})").step, ResolveStep::ShareDownload);
}

// -v prints these reasons beside the step.
TEST(ShareReplies, EachReaderNamesAMissingOrFailingErrno) {
    // A missing errno names each reader's own subject, a nonzero errno gives "errno" and its
    // number, errno 0 with an unusable body gives that reader's own reason, and success leaves the
    // reason empty.
    const struct {
        Text reason, want;
    } cases[] = {
        {ReadVerifyReply("").reason, "no errno in the reply"},
        {ReadVerifyReply(R"({"errno":-9})").reason, "errno -9"},
        {ReadVerifyReply(R"({"errno":-12})").reason, "errno -12"},
        {ReadVerifyReply(R"({"errno":0})").reason, "randsk missing or not plain"},
        {ReadVerifyReply(R"({"errno":0,"randsk":"ab%2Bc"})").reason, ""},
        {ReadListReply(R"({"list":[]})").reason, "no errno in the listing"},
        {ReadListReply(R"({"errno":-7})").reason, "errno -7"},
        {ReadListReply(R"({"errno":0,"list":[]})").reason, ""},
        {ReadShareDownloadReply("<html>").reason, "no errno in the share-download reply"},
        {ReadShareDownloadReply(R"({"errno":112})").reason, "errno 112"},
        {ReadShareDownloadReply(R"({"errno":0})").reason, "no list in the share-download reply"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.reason, c.want);
}

TEST(JsonReader, StringsNumbersAndBounds) {
    const struct {
        const char* json;
        bool read;
        const char* text;  // a string's bytes or a number's literal
    } cases[] = {
        {R"("a\"b\\c\/d\n")", true, "a\"b\\c/d\n"},
        {R"("\u4e2d\u6587")", true, "\xE4\xB8\xAD\xE6\x96\x87"},
        {R"("\ud83d\ude00")", true, "\xF0\x9F\x98\x80"},
        {R"("\ud83dx")", true,
         "\xEF\xBF\xBD"
         "x"},
        {R"("\ude00")", true, "\xEF\xBF\xBD"},
        {R"("\u12")", false, ""},
        {R"("\x41")", false, ""},
        {"\"a\nb\"", false, ""},
        {R"("open)", false, ""},
        {"-0.5e+3", true, "-0.5e+3"},
        {"01", false, ""},
        {"1.", false, ""},
        {"-", false, ""},
        {"tru", false, ""},
        {"[1,]", false, ""},
        {"{\"a\":1,}", false, ""},
        {"{\"a\" 1}", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        const std::optional<JsonValue> value = ReadJson(c.json);
        ASSERT_EQ(value.has_value(), c.read) << c.json;
        if (value) {
            EXPECT_EQ(value->text, c.text) << c.json;
        }
    }
    // Nesting is allowed to exactly kJsonDepthLimit brackets; one more refuses the text even
    // though it is balanced.
    const std::string deep(kJsonDepthLimit + 1, '[');
    EXPECT_FALSE(ReadJson(deep + std::string(kJsonDepthLimit + 1, ']')));
    EXPECT_TRUE(ReadJson(std::string(kJsonDepthLimit, '[') + std::string(kJsonDepthLimit, ']')));
    // The array holds kJsonValueLimit + 1 numbers, one past the value limit, so it is refused.
    std::string many = "[";
    for (std::size_t i = 0; i < kJsonValueLimit; ++i) many += "0,";
    EXPECT_FALSE(ReadJson(many + "0]"));
    // A million open brackets with none closed are refused as well.
    EXPECT_FALSE(ReadJson(std::string(1000000, '[')));
    // Digits keeps up to 20 digits, more than long long holds, so an fs_id that long survives as
    // text; a 21st digit or an exponent gives nothing.
    EXPECT_EQ(ReadJson("12345678901234567890")->Digits(), "12345678901234567890");
    EXPECT_FALSE(ReadJson("123456789012345678901")->Digits());
    EXPECT_FALSE(ReadJson("1e3")->Digits());
    // Integer refuses exponent form even for a whole value, and takes a negative errno such as
    // -63.
    EXPECT_FALSE(ReadJson("1e3")->Integer());
    EXPECT_EQ(ReadJson("-63")->Integer(), -63);
}

// A character with a GBK form converts, bytes that are not UTF-8 give only '?', and control bytes
// become '_'.
TEST(ShareTexts, NamesBecomeGbkWithASafeReplacement) {
    EXPECT_EQ(NameToGbk("\xE4\xB8\xAD.txt"), "中.txt");
    EXPECT_EQ(NameToGbk("\xEA\xB0\x80"), "?");  // no GBK form
    // The number of '?' for bytes that are not UTF-8 is left open; only a non-empty run of '?' is
    // required.
    const Text notUtf8 = NameToGbk("\xFF\xFE");
    EXPECT_TRUE(!notUtf8.empty() && notUtf8.find_first_not_of('?') == Text::npos) << notUtf8;
    EXPECT_EQ(NameToGbk("a\r\nb\x01"), "a__b_");
}

// FailureText is checked byte for byte in GBK: WrongCode, CodeNeeded, PictureCode, ShareGone and
// TooLarge each have their own text, TooLarge's carrying the digits 1000, and every other step
// shares one text.
TEST(ShareTexts, FailureTextsAreGbk) {
    const struct {
        ResolveStep step;
        Text bytes;
    } cases[] = {
        {ResolveStep::WrongCode, "\xCC\xE1\xC8\xA1\xC2\xEB\xB4\xED\xCE\xF3"},   // 提取码错误
        {ResolveStep::CodeNeeded, "\xD0\xE8\xD2\xAA\xCC\xE1\xC8\xA1\xC2\xEB"},  // 需要提取码
        {ResolveStep::PictureCode,
         "\xD0\xE8\xD2\xAA\xD1\xE9\xD6\xA4\xC2\xEB\xA3\xAC\xD4\xDD\xB2\xBB\xD6\xA7\xB3"
         "\xD6"},  // 需要验证码，暂不支持
        {ResolveStep::ShareGone, "\xB7\xD6\xCF\xED\xD2\xD1\xCA\xA7\xD0\xA7"},  // 分享已失效
        {ResolveStep::TooLarge,
         "\xCE\xC4\xBC\xFE\xB9\xFD\xB6\xE0\xA3\xAC\xBD\xF6\xC1\xD0\xB3\xF6\xC7\xB0"
         "1000"
         "\xB8\xF6"},
        {ResolveStep::NotAShare, "\xBD\xE2\xCE\xF6\xCA\xA7\xB0\xDC"},  // 解析失败
        {ResolveStep::TooDeep, "\xBD\xE2\xCE\xF6\xCA\xA7\xB0\xDC"},
        {ResolveStep::SharePage, "\xBD\xE2\xCE\xF6\xCA\xA7\xB0\xDC"},
        {ResolveStep::Verify, "\xBD\xE2\xCE\xF6\xCA\xA7\xB0\xDC"},
        {ResolveStep::ShareDownload, "\xBD\xE2\xCE\xF6\xCA\xA7\xB0\xDC"},
        {ResolveStep::FolderList, "\xBD\xE2\xCE\xF6\xCA\xA7\xB0\xDC"},
        {ResolveStep::PlantCookie, "\xBD\xE2\xCE\xF6\xCA\xA7\xB0\xDC"},
        {ResolveStep::FinalRequest, "\xBD\xE2\xCE\xF6\xCA\xA7\xB0\xDC"},
    };
    // Only step is set on each ShareResolution, so these checks hold FailureText to the step
    // alone.
    for (const auto& c : cases) {
        ShareResolution r;
        r.step = c.step;
        EXPECT_EQ(FailureText(r), c.bytes) << static_cast<int>(c.step);
    }
}

// An empty resolution gives "", one file gives no break, and several files get one break between
// each pair, CRLF by default or the break passed in.
TEST(ShareTexts, OneAddressPerLine) {
    ShareResolution r;
    EXPECT_EQ(ResultLines(r), "");
    r.files = {{.address = "http://a/1"}};
    EXPECT_EQ(ResultLines(r), "http://a/1");
    r.files.push_back({.address = "http://a/2"});
    r.files.push_back({.address = "http://a/3"});
    EXPECT_EQ(ResultLines(r), "http://a/1\r\nhttp://a/2\r\nhttp://a/3");
    EXPECT_EQ(ResultLines(r, "\n"), "http://a/1\nhttp://a/2\nhttp://a/3");
}

}  // namespace
}  // namespace lunvexa
