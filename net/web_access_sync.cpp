// The synchronous web access: one exchange on the calling thread, window
// events processed between the reads of the body.
#include "foundation/services.h"
#include "net/body_reading.h"
#include "net/internet_client.h"
#include "net/owned_message_box.h"
#include "net/request_text.h"
#include "net/url_parts.h"
#include "net/web_access.h"

namespace lunvexa {
namespace {

inline constexpr char kRefusedMethodMessage[] =
    "【网页_访问】命令的第二个【访问方式】参数有误,请返回修改";

bool IsKnown(HttpVerb verb) { return verb == HttpVerb::Get || verb == HttpVerb::Post; }

Bytes SynchronousAccess(Text& url, std::optional<HttpVerb> givenVerb, std::optional<Text> proxy,
                        Text* headers, std::optional<Text> postData, std::optional<Text> cookies,
                        std::optional<BodyConversion> conversion, Text* rawHeadersOut,
                        std::size_t bodyLimit) {
    url = TrimBoth(url);
    if (!IsKnown(givenVerb.value_or(HttpVerb::Get))) {
        OwnedMessageBox(kRefusedMethodMessage);
        return {};
    }
    const Text verb = givenVerb == HttpVerb::Post ? "POST" : "GET";
    if (LeftText(url, 7) != "http://" && LeftText(url, 8) != "https://") url = "http://" + url;
    const Text host = UrlHost(url);
    const Text path = UrlPath(url);
    const Text proxyText = proxy.value_or("");
    const Text body = postData.value_or("");
    // A value that would break a header line refuses the request unsent.
    std::optional<Text> completed = CompleteSyncHeaders(headers != nullptr ? *headers : Text{}, url);
    if (completed) completed = SyncSendHeaders(*completed, verb, body, cookies.value_or(""));
    if (!completed) return {};

    Bytes result;
    Text raw;
    {
        auto session = RemoveAllSpaces(proxyText).empty()
                           ? InternetSession::Open(kPlainAgent, AccessType::Direct)
                           : InternetSession::Open(kPlainAgent, AccessType::Proxy, "http=" + proxyText);
        if (!session) return {};
        auto connection = InternetConnection::Open(*session, host, UrlPort(url));
        if (!connection) return {};
        auto request = InternetRequest::Open(*connection, verb, path, "HTTP/1.1", {}, kFlagReload);
        if (!request) return {};

        if (headers != nullptr) *headers = *completed;
        request->Send(*completed, verb == "POST" ? std::string_view(body) : std::string_view{});

        // A body past the limit is dropped as for a failed exchange.
        result = ReadBodyWithin(*request, 1024, bodyLimit, ProcessEvents).value_or(Bytes{});
        raw = request->RawHeaders(2048).value_or(BlankText(2048));
    }
    if (rawHeadersOut != nullptr) *rawHeadersOut = raw;
    for (const auto& [name, data] : CaptureCookies(raw).store) SetStoredCookie("http://" + host, name, data);

    return ConvertedBody(result, conversion.value_or(BodyConversion::None));
}

}  // namespace

Bytes WebAccessSync(Text& url, std::optional<HttpVerb> verb, std::optional<Text> proxy,
                    Text* headers, std::optional<Text> postData, std::optional<Text> cookies,
                    std::optional<BodyConversion> conversion, Text* rawHeadersOut) {
    return SynchronousAccess(url, verb, std::move(proxy), headers, std::move(postData),
                             std::move(cookies), conversion, rawHeadersOut, kKeptBodyLimit);
}

Text FetchPageText(const Text& address, std::size_t bodyLimit) {
    Text url = address;
    return ToText(SynchronousAccess(url, {}, {}, nullptr, {}, {}, {}, nullptr, bodyLimit));
}

}  // namespace lunvexa
