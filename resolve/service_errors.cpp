/*
 * Maps each pair of service interface and numeric error code to a short text for the user through
 * one fixed table, kMeanings. ServiceErrorText and IsLoginDemand scan that table in order and stop
 * at the first row whose call and code both match. StorageRefusalCode turns a failed storage reply
 * into a code that the Storage rows of the table can then look up.
 */
#include "resolve/service_errors.h"

#include "resolve/json_reader.h"

namespace lunvexa {
namespace {

// The window offers no way to sign in, so the texts say only what is true
// either way; the terminal programs add how to sign in.
constexpr char kLoginNeeded[] = "需要登录网盘账号后才能解析";
constexpr char kLoginExpired[] = "网盘账号的登录已过期，需要重新登录";
constexpr char kTooOften[] = "请求过于频繁，请稍后再试";
constexpr char kRefused[] = "下载地址拒绝访问，请稍后再试";
constexpr char kExpired[] = "下载地址已过期，请重新解析";
// The texts the window gave these cases before the codes were told apart.
constexpr char kWrongCode[] = "提取码错误";
constexpr char kPictureCode[] = "需要验证码，暂不支持";
constexpr char kShareGone[] = "分享已失效";

// One row of the table: the interface, the code it returned, and the text shown for that pair.
struct Meaning {
    ServiceCall call;
    long long code;
    const char* text;
};

// A code only means something together with its interface: -9 is a wrong code for Verify but a
// deleted file for ShareDownload. For that reason every lookup compares call and code together,
// never the code alone.
constexpr Meaning kMeanings[] = {
    {ServiceCall::Verify, -9, kWrongCode},
    {ServiceCall::Verify, -12, kWrongCode},
    {ServiceCall::Verify, -62, kPictureCode},
    {ServiceCall::Verify, -63, kPictureCode},
    {ServiceCall::Verify, -64, kTooOften},
    {ServiceCall::Verify, -65, kTooOften},
    {ServiceCall::Verify, 105, "分享地址有误，请检查后重试"},
    {ServiceCall::List, 2, "无法列出文件夹（参数有误或需要登录）"},
    {ServiceCall::List, 8001, "网盘账号受限，无法列出文件"},
    {ServiceCall::List, 9013, "网盘账号受限，无法列出文件"},
    {ServiceCall::List, 9019, kLoginNeeded},
    {ServiceCall::ShareDownload, -20, kPictureCode},
    {ServiceCall::ShareDownload, -6, kLoginNeeded},
    {ServiceCall::ShareDownload, -9, "文件已被删除"},
    {ServiceCall::ShareDownload, -1, "文件内容违规，已被屏蔽"},
    {ServiceCall::ShareDownload, 112, "页面已过期，请重新解析"},
    {ServiceCall::ShareDownload, 113, "签名有误，请重新解析"},
    {ServiceCall::ShareDownload, 116, kShareGone},
    {ServiceCall::ShareDownload, 118, "提取码已失效，请重新输入提取码"},
    {ServiceCall::ShareDownload, 121, "文件过多，请分批解析"},
    {ServiceCall::ShareDownload, 110, "本机地址被限制访问，请稍后再试"},
    {ServiceCall::Storage, 31326, kRefused},
    {ServiceCall::Storage, 31362, kRefused},
    {ServiceCall::Storage, 31360, kExpired},
    {ServiceCall::Storage, 31064, kExpired},
    {ServiceCall::Storage, 31045, kLoginExpired},
    {ServiceCall::Storage, 31066, "文件不存在"},
    {ServiceCall::Storage, 403, kRefused},
};

}  // namespace

bool IsLoginDemand(const ServiceError& error) {
    for (const Meaning& m : kMeanings)
        if (m.call == error.call && m.code == error.code)
            return m.text == kLoginNeeded || m.text == kLoginExpired;
    return false;
}

std::optional<long long> StorageRefusalCode(int status, std::string_view body) {
    // A status below 400 is never a refusal, even when its body carries an error_code.
    if (status < 400) return std::nullopt;
    // The body's error_code wins over the status. A 403 with {"error_code":31326} gives 31326,
    // which maps to kRefused. An error_code of 0, or one that is not an integer, falls through: a
    // 403 then gives 403, and a 500 gives nothing.
    if (const std::optional<JsonValue> json = ReadJson(body))
        if (const JsonValue* code = json->Member("error_code"))
            if (const std::optional<long long> value = code->Integer(); value && *value != 0)
                return value;
    if (status == 403) return 403;
    return std::nullopt;
}

Text ServiceErrorText(ServiceCall call, long long code) {
    for (const Meaning& m : kMeanings)
        if (m.call == call && m.code == code) return m.text;
    // An unknown pair gives the empty Text, which the header tells callers to read as "no text
    // known".
    return {};
}

}  // namespace lunvexa
