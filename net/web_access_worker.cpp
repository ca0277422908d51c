/*
 * Performs one exchange for a request on the calling thread. It builds and checks the headers to
 * send and refuses the request unsent when they cannot be built. Otherwise it hands the request to
 * Exchange with the stop token, turns the result into a WebReply and stores any cookies it
 * captured.
 */
#include "net/web_access_worker.h"

#include "net/exchange.h"
#include "net/internet_client.h"
#include "net/request_text.h"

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
    const WebAddress target = OperationAddress(address);
    // A value that would break a header line refuses the request unsent.
    std::optional<Text> headers = CompleteWorkerHeaders(request.headers, address);
    if (headers) headers = WorkerSendHeaders(*headers, verb, request.body, request.cookies);
    if (!headers)
        return Unopened(address, EndedAt(WebStep::Refused, "a value would break its line"));

    const HttpReply exchanged =
        Exchange({.address = target,
                  .verb = verb,
                  .agent = WorkerUserAgent(request.headers),
                  .proxy = request.proxy.empty() ? Text{} : "http=" + request.proxy,
                  .headers = *headers,
                  .body = request.verb == HttpVerb::Post ? request.body : Bytes{}},
                 {.followRedirects = options.followRedirects,
                  .useCookieStore = WorkerUsesCookieStore(request.cookies),
                  .stop = std::move(stop),
                  .bodyLimit = kKeptBodyLimit,
                  .readChunk = 2048});
    // An exchange that never handed over gives no body, headers or cookies, only its status, so a
    // partial reply is not mistaken for a real one.
    if (!exchanged.handedOver) return Unopened(address, exchanged.status);

    // A body past the limit is dropped as for a failed exchange.
    WebReply reply{.body = exchanged.body.value_or(Bytes{}),
                   .address = address,
                   .rawHeaders = exchanged.rawHeaders.value_or(BlankText(2048)),
                   .status = exchanged.status};
    const CapturedCookies captured = CaptureCookies(*reply.rawHeaders);
    // Captured cookies are stored under the plain http form of the target host, whatever scheme
    // the address used.
    for (const auto& [name, data] : captured.store)
        SetStoredCookie("http://" + target.host, name, data);
    reply.cookies = captured.cookieText;
    return reply;
}

}  // namespace lunvexa
