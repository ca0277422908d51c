// A plain HTTP/1.0 GET of one page through the one Internet handle the
// process keeps for it.
#include <chrono>
#include <mutex>

#include "foundation/server_wait.h"
#include "net/body_reading.h"
#include "net/internet_client.h"
#include "net/plain_page_fetch_within.h"
#include "net/request_text.h"
#include "net/web_access.h"
#include "net/web_access_log.h"

namespace lunvexa {
namespace {

// Opened by the first fetch that needs it, once even when two threads fetch
// at the same moment; a failed open is tried again by the next fetch. Each
// fetch holds its own reference, so the end of the program cannot close it
// under a fetch still running.
std::shared_ptr<InternetSession> SharedSession() {
    static std::mutex mutex;
    static std::shared_ptr<InternetSession> session;
    std::lock_guard lock(mutex);
    if (!session) session = InternetSession::Open(kPlainAgent, AccessType::Direct);
    return session;
}

// The page, or nothing with the status saying where the fetch ended.
std::optional<Bytes> Fetch(const Text& address, std::chrono::steady_clock::time_point deadline,
                           WebStatus& status) {
    const auto end = [&status](WebStatus reached) -> std::optional<Bytes> {
        status = std::move(reached);
        return std::nullopt;
    };
    const auto fail = [&end](WebStep step) { return end(FailedAt(step)); };
    const auto refuse = [&end](Text why) { return end(EndedAt(WebStep::Refused, why)); };
    if (address.empty()) return refuse("no address");
    const Text withoutFragment = address.substr(0, address.find('#'));
    const std::optional<CrackedUrl> parts = CanonicalizeAndCrackUrl(withoutFragment);
    if (!parts) return refuse("not an address");
    if (parts->scheme != "http" && parts->scheme != "https") return refuse("not http");
    const bool secure = parts->scheme == "https";

    const std::shared_ptr<InternetSession> session = SharedSession();
    if (!session) return fail(WebStep::OpenSession);
    auto connection =
        InternetConnection::Open(*session, parts->host, parts->port, parts->user, parts->password);
    if (!connection) return fail(WebStep::Connect);
    session->UseSystemProxySettings();
    connection->ClearProxyCredentials();
    const Text objectPath = parts->objectPath.substr(0, parts->objectPath.find('#'));
    auto request = InternetRequest::Open(*connection, "GET", objectPath, "HTTP/1.0",
                                         {kPlainAcceptType}, PlainFetchFlags(secure));
    if (!request) return fail(WebStep::OpenRequest);
    request->SetDeadline(deadline);
    if (!request->Send(kPlainHeaders, {})) return fail(WebStep::Send);

    const std::optional<Text> contentLength = request->ContentLength(32);
    const std::size_t bufferSize =
        static_cast<std::size_t>(PlainFetchBufferSize(contentLength ? &*contentLength : nullptr));
    // Past the size limit or the time limit the page counts as not fetched.
    std::optional<Bytes> page = ReadBodyWithin(*request, bufferSize, kKeptBodyLimit);
    if (!page) return end(EndedAt(WebStep::ReadBody, "longer than the kept limit"));
    if (std::chrono::steady_clock::now() >= deadline) return end(EndedAt(WebStep::TimedOut));
    status.text = StatusText(request->RawHeaders(2048));
    return page;
}

}  // namespace

Bytes PlainPageFetch(const Text& address) {
    return PlainPageFetchWithin(address, kPlainFetchLimit);
}

Bytes PlainPageFetchWithin(const Text& address, std::chrono::milliseconds limit) {
    WebStatus status;
    return PlainPageFetchWithin(address, limit, status);
}

Bytes PlainPageFetchWithin(const Text& address, std::chrono::milliseconds limit,
                           WebStatus& status) {
    status = {};
    const auto deadline = std::chrono::steady_clock::now() + ServerWait(limit);
    std::optional<Bytes> page = Fetch(address, deadline, status);
    // A server that sent nothing before the deadline failed the send by it.
    if (!page && status.step != WebStep::Refused && std::chrono::steady_clock::now() >= deadline)
        status = EndedAt(WebStep::TimedOut);
    LogWebExchange("plain", "GET", address, status);
    return page.value_or(Bytes{});
}

}  // namespace lunvexa
