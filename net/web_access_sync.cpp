// The synchronous web access: one exchange on the calling thread, which is
// never the window's.
#include <chrono>

#include "foundation/owned_message_box.h"
#include "foundation/server_wait.h"
#include "net/exchange.h"
#include "net/internet_client.h"
#include "net/request_text.h"
#include "net/web_access.h"
#include "net/web_access_log.h"

namespace lunvexa {
namespace {

inline constexpr char kRefusedMethodMessage[] =
    "【网页_访问】命令的第二个【访问方式】参数有误,请返回修改";

bool IsKnown(HttpVerb verb) { return verb == HttpVerb::Get || verb == HttpVerb::Post; }

// Fills the reply as far as the exchange gets.
void AccessInto(const WebRequest& request, const SyncAccessOptions& options, WebReply& reply) {
    if (!IsKnown(request.verb)) {
        OwnedMessageBox(kRefusedMethodMessage);
        reply.status = EndedAt(WebStep::Refused, "unknown verb");
        return;
    }
    Text& url = reply.address;
    const Text verb = VerbText(request.verb);
    if (LeftText(url, 7) != "http://" && LeftText(url, 8) != "https://") url = "http://" + url;
    const WebAddress target = OperationAddress(url);
    // A value that would break a header line refuses the request unsent.
    std::optional<Text> completed = CompleteSyncHeaders(request.headers, url);
    if (completed) completed = SyncSendHeaders(*completed, verb, request.body, request.cookies);
    if (!completed) {
        reply.status = EndedAt(WebStep::Refused, "a value would break its line");
        return;
    }

    const HttpReply exchanged = Exchange(
        {.address = target,
         .verb = verb,
         .agent = kPlainAgent,
         .proxy = RemoveAllSpaces(request.proxy).empty() ? Text{} : "http=" + request.proxy,
         .headers = *completed,
         .body = verb == "POST" ? request.body : Bytes{}},
        {.deadline = std::chrono::steady_clock::now() + ServerWait(options.timeLimit),
         .bodyLimit = options.bodyLimit,
         .readChunk = 1024});
    reply.status = exchanged.status;
    if (!exchanged.handedOver) return;
    reply.sentHeaders = *completed;
    reply.rawHeaders = exchanged.rawHeaders.value_or(BlankText(2048));
    for (const auto& [name, data] : CaptureCookies(*reply.rawHeaders).store)
        SetStoredCookie("http://" + target.host, name, data);
    reply.body = ConvertedBody(exchanged.body.value_or(Bytes{}), options.conversion);
}

}  // namespace

WebReply WebAccessSync(const WebRequest& request, const SyncAccessOptions& options) {
    WebReply reply{.address = TrimBoth(request.address)};
    AccessInto(request, options, reply);
    LogWebExchange("sync", VerbText(request.verb), reply.address, reply.status);
    return reply;
}

Text FetchPageText(const Text& address, std::size_t bodyLimit,
                   std::chrono::milliseconds timeLimit) {
    return ToText(
        WebAccessSync({.address = address}, {.bodyLimit = bodyLimit, .timeLimit = timeLimit}).body);
}

}  // namespace lunvexa
