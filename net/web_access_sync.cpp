// The synchronous web access: one exchange on the calling thread, which is
// never the window's.
#include <chrono>

#include "foundation/owned_message_box.h"
#include "foundation/server_wait.h"
#include "net/body_reading.h"
#include "net/internet_client.h"
#include "net/request_text.h"
#include "net/url_parts.h"
#include "net/web_access.h"
#include "net/web_access_log.h"

namespace lunvexa {
namespace {

inline constexpr char kRefusedMethodMessage[] =
    "【网页_访问】命令的第二个【访问方式】参数有误,请返回修改";

bool IsKnown(HttpVerb verb) { return verb == HttpVerb::Get || verb == HttpVerb::Post; }

// Fills the reply as far as the exchange gets.
void Exchange(const WebRequest& request, const SyncAccessOptions& options, WebReply& reply) {
    if (!IsKnown(request.verb)) {
        OwnedMessageBox(kRefusedMethodMessage);
        reply.status = EndedAt(WebStep::Refused, "unknown verb");
        return;
    }
    Text& url = reply.address;
    const Text verb = VerbText(request.verb);
    if (LeftText(url, 7) != "http://" && LeftText(url, 8) != "https://") url = "http://" + url;
    const Text host = UrlHost(url);
    const Text path = UrlPath(url);
    // A value that would break a header line refuses the request unsent.
    std::optional<Text> completed = CompleteSyncHeaders(request.headers, url);
    if (completed) completed = SyncSendHeaders(*completed, verb, request.body, request.cookies);
    if (!completed) {
        reply.status = EndedAt(WebStep::Refused, "a value would break its line");
        return;
    }

    std::optional<Bytes> body;
    std::optional<Text> received;
    {
        auto session =
            RemoveAllSpaces(request.proxy).empty()
                ? InternetSession::Open(kPlainAgent, AccessType::Direct)
                : InternetSession::Open(kPlainAgent, AccessType::Proxy, "http=" + request.proxy);
        if (!session) {
            reply.status = FailedAt(WebStep::OpenSession);
            return;
        }
        auto connection = InternetConnection::Open(*session, host, UrlPort(url));
        if (!connection) {
            reply.status = FailedAt(WebStep::Connect);
            return;
        }
        auto exchange = InternetRequest::Open(*connection, verb, path, "HTTP/1.1", {},
                                              SyncRequestFlags(IsSecureAddress(url)));
        if (!exchange) {
            reply.status = FailedAt(WebStep::OpenRequest);
            return;
        }

        const auto deadline = std::chrono::steady_clock::now() + ServerWait(options.timeLimit);
        exchange->SetDeadline(deadline);
        reply.sentHeaders = *completed;
        // A failed send is still read from: the reads fail and leave the
        // body empty, so the reply carries the step that failed and no body.
        if (!exchange->Send(*completed,
                            verb == "POST" ? std::string_view(request.body) : std::string_view{}))
            reply.status = FailedAt(WebStep::Send);

        // A body past the limit is dropped as for a failed exchange.
        body = ReadBodyWithin(*exchange, 1024, options.bodyLimit);
        received = exchange->RawHeaders(2048);
        // What came before the deadline is no whole body.
        if (std::chrono::steady_clock::now() >= deadline) {
            body.reset();
            reply.status = EndedAt(WebStep::TimedOut);
        }
    }
    const Text raw = received.value_or(BlankText(2048));
    if (!body && reply.status.Succeeded())
        reply.status = EndedAt(WebStep::ReadBody, "longer than the kept limit");
    if (reply.status.Succeeded()) reply.status.text = StatusText(received);
    reply.rawHeaders = raw;
    for (const auto& [name, data] : CaptureCookies(raw).store)
        SetStoredCookie("http://" + host, name, data);

    reply.body = ConvertedBody(body.value_or(Bytes{}), options.conversion);
}

}  // namespace

WebReply WebAccessSync(const WebRequest& request, const SyncAccessOptions& options) {
    WebReply reply{.address = TrimBoth(request.address)};
    Exchange(request, options, reply);
    LogWebExchange("sync", VerbText(request.verb), reply.address, reply.status);
    return reply;
}

Text FetchPageText(const Text& address, std::size_t bodyLimit,
                   std::chrono::milliseconds timeLimit) {
    return ToText(
        WebAccessSync({.address = address}, {.bodyLimit = bodyLimit, .timeLimit = timeLimit}).body);
}

}  // namespace lunvexa
