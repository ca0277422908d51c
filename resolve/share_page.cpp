/*
 * Reads the share page's data in the forms the service serves today, builds and reads the
 * tplconfig request for sign and timestamp, and masks secrets in a page before it is saved.
 * ReadTodayPage finds a JSON object after one of two marks and copies the share fields out of it
 * as text. When a page lacks sign and timestamp, TplconfigAddress and ReadTplconfigReply supply
 * them. PageWithoutSecrets first lets WithoutSecrets mask the text, then looks for names that
 * sound secret and masks the value after their ':' or '='.
 */
#include "resolve/share_page.h"

#include <algorithm>
#include <cctype>

#include "foundation/secret_redaction.h"
#include "resolve/json_reader.h"

namespace lunvexa {
namespace {

// A member's value as the request takes it: a string's bytes, a number's
// literal; "{" for anything else, which fails every plain-token check.
Text ValueText(const JsonValue* value) {
    // A missing member and a JSON null both give the empty text, so the share_uk-then-uk fallback
    // treats a null as absent. A number keeps its literal text: 123 gives "123".
    if (value == nullptr || value->kind == JsonValue::Kind::Null) return {};
    if (value->kind == JsonValue::Kind::String || value->kind == JsonValue::Kind::Number)
        return value->text;
    return "{";
}

std::optional<JsonValue> ObjectAt(std::string_view page, std::size_t at) {
    // Reading starts at the byte just after the mark. Anything other than an object gives nothing,
    // so a mark followed by an array counts as no data.
    std::optional<JsonValue> value = ReadJsonAt(page, at);
    if (!value || value->kind != JsonValue::Kind::Object) return std::nullopt;
    return value;
}

std::optional<JsonValue> LocalsMset(std::string_view page) {
    static constexpr std::string_view mark = "locals.mset(";
    // Only the first occurrence of the mark is tried.
    const std::size_t at = page.find(mark);
    if (at == std::string_view::npos) return std::nullopt;
    return ObjectAt(page, at + mark.size());
}

std::optional<JsonValue> LocalsData(std::string_view page) {
    static constexpr std::string_view mark =
        "<script id=\"locals-data\" type=\"application/json\">";
    // Only the first occurrence of the mark is tried.
    const std::size_t at = page.find(mark);
    if (at == std::string_view::npos) return std::nullopt;
    return ObjectAt(page, at + mark.size());
}

bool IsNameByte(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
}

bool IsSecretName(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static constexpr std::string_view exact[] = {
        "sign",   "randsk", "sekey", "pwd",       "passwd",  "password", "bdclnd",
        "cookie", "xcode",  "vcode", "vcode_str", "baiduid", "pcsett",   "sessionid"};
    if (std::find(std::begin(exact), std::end(exact), name) != std::end(exact)) return true;
    // BDUSS, BDUSS_BFESS, STOKEN, bdstoken, PTOKEN, access_token and the like.
    return name.starts_with("bduss") || name.starts_with("stoken") || name.ends_with("token");
}

}  // namespace

std::optional<TodayPage> ReadTodayPage(std::string_view page) {
    TodayPage today;
    // locals.mset is tried first. form becomes LocalsData only on the fallback; if the fallback
    // also finds nothing, no page is returned anyway.
    std::optional<JsonValue> data = LocalsMset(page);
    if (!data) {
        data = LocalsData(page);
        today.form = PageForm::LocalsData;
    }
    if (!data) return std::nullopt;
    ShareFields& f = today.fields;
    f.shareid = ValueText(data->Member("shareid"));
    f.uk = ValueText(data->Member("share_uk"));
    // share_uk is preferred; uk is used only when share_uk is missing, null or empty.
    if (f.uk.empty()) f.uk = ValueText(data->Member("uk"));
    f.sign = ValueText(data->Member("sign"));
    f.timestamp = ValueText(data->Member("timestamp"));
    f.app_id = ValueText(data->Member("app_id"));
    // listMalformed is set only when file_list is present and ShareEntriesOf gives nothing. With
    // no file_list at all, entries stays empty and the flag stays false.
    if (const JsonValue* list = data->Member("file_list")) {
        today.entries = ShareEntriesOf(*list);
        today.listMalformed = !today.entries.has_value();
    }
    // fs_id comes from the first entry when the list has one. An empty or missing list falls back
    // to the data's own fs_id member.
    if (today.entries && !today.entries->empty())
        f.fs_id = today.entries->front().fsId;
    else
        f.fs_id = ValueText(data->Member("fs_id"));
    return today;
}

std::optional<Text> TplconfigAddress(std::string_view webOrigin, std::string_view surl) {
    // The surl must be 1 to 64 bytes, each alphanumeric, '_' or '-'. That way it cannot add a '&'
    // or '#' to the query it is put into.
    if (surl.empty() || surl.size() > 64 ||
        !std::all_of(surl.begin(), surl.end(), [](char c) { return IsNameByte(c); }))
        return std::nullopt;
    return ConcatText(webOrigin, "/share/tplconfig?surl=", surl,
                      "&fields=sign,timestamp&channel=chunlei&web=1&app_id=250528&clienttype=0");
}

FreshSign ReadTplconfigReply(std::string_view reply) {
    FreshSign fresh;
    const std::optional<JsonValue> json = ReadJson(reply);
    if (!json || json->kind != JsonValue::Kind::Object) {
        fresh.reason = "the tplconfig reply is not JSON";
        return fresh;
    }
    // When errno is present, it must be the integer 0, or the reply ends here with a reason.
    // errnoValue is reset on success, so it holds a value only for a failing reply. A reply with
    // no errno at all goes on as a success.
    if (const JsonValue* e = json->Member("errno")) {
        fresh.errnoValue = e->Integer();
        if (!fresh.errnoValue || *fresh.errnoValue != 0) {
            fresh.reason = fresh.errnoValue
                               ? ConcatText("tplconfig errno ", NumberToText(*fresh.errnoValue))
                               : Text("the tplconfig errno is no number");
            return fresh;
        }
        fresh.errnoValue.reset();
    }
    const JsonValue* data = json->Member("data");
    const JsonValue* sign = data ? data->Member("sign") : nullptr;
    const JsonValue* timestamp = data ? data->Member("timestamp") : nullptr;
    const std::optional<std::string> digits = timestamp ? timestamp->Digits() : std::nullopt;
    // sign must be a JSON string, a plain token and at most 256 bytes; the timestamp must give
    // digits. On failure sign stays empty, so Ok() is false.
    if (!sign || sign->kind != JsonValue::Kind::String || !IsPlainToken(sign->text) ||
        sign->text.size() > 256 || !digits) {
        fresh.reason = "no plain sign and timestamp in the tplconfig reply";
        return fresh;
    }
    fresh.sign = sign->text;
    fresh.timestamp = *digits;
    return fresh;
}

Text PageWithoutSecrets(std::string_view page) {
    // The page is cut to kSavedPageLimit before masking, so the scan never looks at more than that
    // many bytes.
    const Text kept = WithoutSecrets(page.substr(0, std::min(page.size(), kSavedPageLimit)));
    Text out;
    out.reserve(kept.size());
    std::size_t i = 0;
    while (i < kept.size()) {
        // Only the start of a run of name bytes is checked. In "xsign=1" the whole word "xsign" is
        // tested and is not secret; the "sign" inside it is never tested on its own.
        if (!IsNameByte(kept[i]) || (i > 0 && IsNameByte(kept[i - 1]))) {
            out += kept[i++];
            continue;
        }
        std::size_t end = i;
        while (end < kept.size() && IsNameByte(kept[end])) ++end;
        out.append(kept, i, end - i);
        // IsSecretName lowers its copy first: "BDUSS_BFESS" matches by prefix and "bdstoken" by
        // suffix.
        const bool secret = IsSecretName(kept.substr(i, end - i));
        i = end;
        if (!secret) continue;
        // The name may close its quote; then blanks, ':' or '=', blanks.
        std::size_t at = i;
        if (at < kept.size() && (kept[at] == '"' || kept[at] == '\'')) ++at;
        while (at < kept.size() && (kept[at] == ' ' || kept[at] == '\t')) ++at;
        // A secret name with no ':' or '=' after it, such as the word "password" in running text,
        // is left as it is.
        if (at >= kept.size() || (kept[at] != ':' && kept[at] != '=')) continue;
        ++at;
        while (at < kept.size() && (kept[at] == ' ' || kept[at] == '\t')) ++at;
        out.append(kept, i, at - i);
        std::size_t valueEnd = at;
        // A quoted value is replaced whole. From "pwd": "ab12", the closing quote after the name
        // is skipped, then the blanks, ':' and blank, and the output keeps "pwd": followed by the
        // quoted mask.
        if (at < kept.size() && (kept[at] == '"' || kept[at] == '\'')) {
            const char quote = kept[at];
            valueEnd = at + 1;
            while (valueEnd < kept.size() && kept[valueEnd] != quote) {
                // A backslash skips the byte after it, so an escaped quote does not end the value.
                // An unclosed quote masks everything to the end and adds no closing quote.
                if (kept[valueEnd] == '\\') ++valueEnd;
                ++valueEnd;
            }
            valueEnd = std::min(valueEnd, kept.size());
            out += quote;
            out += kMaskedSecret;
            if (valueEnd < kept.size()) out += quote;
            i = std::min(valueEnd + 1, kept.size());
            continue;
        }
        // An unquoted value ends at a delimiter: "sign=abc&x=1" becomes "sign=" followed by the
        // mask and then "&x=1". An empty value, as in "sign=&", gets no mask.
        while (valueEnd < kept.size() &&
               std::string_view(",;&}]) \t\r\n<\"'").find(kept[valueEnd]) == std::string_view::npos)
            ++valueEnd;
        if (valueEnd > at) out += kMaskedSecret;
        i = valueEnd;
    }
    // A mask can be longer than what it hides; what is cut off is past every mask.
    if (out.size() > kSavedPageLimit) out.resize(kSavedPageLimit);
    return out;
}

}  // namespace lunvexa
