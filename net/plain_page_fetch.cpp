// A plain HTTP/1.0 GET of one page through the one Internet handle the
// process keeps for it.
#include <chrono>
#include <mutex>

#include "net/body_reading.h"
#include "net/internet_client.h"
#include "net/plain_page_fetch_within.h"
#include "net/request_text.h"
#include "net/web_access.h"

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

}  // namespace

Bytes PlainPageFetch(const Text& address) { return PlainPageFetchWithin(address, kPlainFetchLimit); }

Bytes PlainPageFetchWithin(const Text& address, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (address.empty()) return {};
    const Text withoutFragment = address.substr(0, address.find('#'));
    const std::optional<CrackedUrl> parts = CanonicalizeAndCrackUrl(withoutFragment);
    if (!parts) return {};
    if (parts->scheme != "http" && parts->scheme != "https") return {};
    const bool secure = parts->scheme == "https";

    const std::shared_ptr<InternetSession> session = SharedSession();
    if (!session) return {};
    auto connection = InternetConnection::Open(*session, parts->host, parts->port, parts->user,
                                               parts->password);
    if (!connection) return {};
    session->UseSystemProxySettings();
    connection->ClearProxyCredentials();
    const Text objectPath = parts->objectPath.substr(0, parts->objectPath.find('#'));
    auto request = InternetRequest::Open(*connection, "GET", objectPath, "HTTP/1.0",
                                         {kPlainAcceptType}, PlainFetchFlags(secure));
    if (!request) return {};
    request->SetDeadline(deadline);
    if (!request->Send(kPlainHeaders, {})) return {};

    const std::optional<Text> contentLength = request->ContentLength(32);
    const std::size_t bufferSize =
        static_cast<std::size_t>(PlainFetchBufferSize(contentLength ? &*contentLength : nullptr));
    // Past the size limit or the time limit the page counts as not fetched.
    std::optional<Bytes> page = ReadBodyWithin(*request, bufferSize, kKeptBodyLimit);
    if (!page || std::chrono::steady_clock::now() >= deadline) return {};
    return *page;
}

}  // namespace lunvexa
