#include "net/web_access_worker.h"

#include "net/body_reading.h"
#include "net/internet_client.h"
#include "net/request_text.h"
#include "net/url_parts.h"

namespace lunvexa {
namespace {

WebReply Unopened(const Text& address, WebStatus status) {
    return {
        .address = address, .rawHeaders = Text{}, .cookies = Text{}, .status = std::move(status)};
}

}  // namespace

WebReply WebAccessWorker(const WebRequest& request, const WorkerOptions& options,
                         std::stop_token stop) {
    const Text& address = request.address;
    const Text verb = VerbText(request.verb);
    const bool secure = WorkerIsSecure(address);
    const Text host = UrlHost(address);
    const Text path = UrlPath(address);
    const Text agent = WorkerUserAgent(request.headers);
    // A value that would break a header line refuses the request unsent.
    std::optional<Text> headers = CompleteWorkerHeaders(request.headers, address);
    if (headers) headers = WorkerSendHeaders(*headers, verb, request.body, request.cookies);
    if (!headers)
        return Unopened(address, EndedAt(WebStep::Refused, "a value would break its line"));

    WebReply reply{.address = address};
    std::optional<Text> received;
    {
        auto session = request.proxy.empty() ? InternetSession::Open(agent, AccessType::Direct)
                                             : InternetSession::Open(agent, AccessType::Proxy,
                                                                     "http=" + request.proxy);
        if (!session) return Unopened(address, FailedAt(WebStep::OpenSession));
        auto connection = InternetConnection::Open(*session, host, UrlPort(address));
        if (!connection) return Unopened(address, FailedAt(WebStep::Connect));
        auto exchange = InternetRequest::Open(
            *connection, verb, path, "HTTP/1.1", {},
            WorkerRequestFlags(secure, request.cookies, options.followRedirects));
        if (!exchange) return Unopened(address, FailedAt(WebStep::OpenRequest));
        exchange->StopOn(std::move(stop));

        // A failed send is still read from: the reads fail and leave the
        // body empty, so the reply carries the step that failed and no body.
        const bool sent =
            exchange->Send(*headers, request.verb == HttpVerb::Post ? std::string_view(request.body)
                                                                    : std::string_view{});
        if (!sent) reply.status = FailedAt(WebStep::Send);
        // A body past the limit is dropped as for a failed exchange.
        const std::optional<Bytes> body = ReadBodyWithin(*exchange, 2048, kKeptBodyLimit);
        if (sent && !body) reply.status = EndedAt(WebStep::ReadBody, "longer than the kept limit");
        reply.body = body.value_or(Bytes{});
        received = exchange->RawHeaders(2048);
    }
    reply.rawHeaders = received.value_or(BlankText(2048));
    if (reply.status.Succeeded()) reply.status.text = StatusText(received);

    const CapturedCookies captured = CaptureCookies(*reply.rawHeaders);
    for (const auto& [name, data] : captured.store) SetStoredCookie("http://" + host, name, data);
    reply.cookies = captured.cookieText;
    return reply;
}

}  // namespace lunvexa
