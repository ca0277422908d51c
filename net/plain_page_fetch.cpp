// A plain HTTP/1.0 GET of one page, through the system's proxy settings.
#include <chrono>

#include "foundation/server_wait.h"
#include "foundation/web_address.h"
#include "net/exchange.h"
#include "net/plain_page_fetch_within.h"
#include "net/request_text.h"
#include "net/web_access.h"
#include "net/web_access_log.h"

namespace lunvexa {
namespace {

// The page, or nothing with the status saying where the fetch ended.
std::optional<Bytes> Fetch(const Text& address, std::chrono::steady_clock::time_point deadline,
                           WebStatus& status) {
    const auto refuse = [&status](Text why) -> std::optional<Bytes> {
        status = EndedAt(WebStep::Refused, std::move(why));
        return std::nullopt;
    };
    if (address.empty()) return refuse("no address");
    const std::optional<WebAddress> parts = ParseWebAddress(address);
    if (!parts) return refuse("not an http address");

    HttpReply reply = Exchange({.address = *parts,
                                .version = "HTTP/1.0",
                                .agent = kPlainAgent,
                                .systemProxy = true,
                                .acceptTypes = {kPlainAcceptType},
                                .headers = kPlainHeaders},
                               {.keepOutOfCache = true,
                                .deadline = deadline,
                                .bodyLimit = kKeptBodyLimit,
                                .readChunk = 0});
    status = std::move(reply.status);
    // Past the size limit or the time limit the page counts as not fetched.
    if (!status.Succeeded()) return std::nullopt;
    return std::move(reply.body);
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
