// The one exchange every request operation of net/ goes through: a request
// described in plain fields, sent through the system's Internet client
// (internet_client.h), its redirects followed here on every build, and the
// reply read under a limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <vector>

#include "foundation/text.h"
#include "foundation/web_address.h"
#include "net/web_access_status.h"

namespace lunvexa {

// The most redirects one exchange follows.
inline constexpr int kMostRedirects = 10;

// Longest head of a redirect's reply that is read for its Location.
inline constexpr std::size_t kRedirectHeadLimit = 16384;

struct HttpRequest {
    WebAddress address;
    Text verb = "GET";
    Text version = "HTTP/1.1";
    Text agent{};
    // A proxy list such as "http=host:port"; empty: directly, or through
    // the system's settings when systemProxy is set.
    Text proxy{};
    bool systemProxy = false;
    std::vector<Text> acceptTypes{};
    // Whole header lines, each ended by CR LF (wire_headers.h).
    Text headers{};
    Bytes body{};  // sent with POST
};

struct ExchangeOptions {
    bool followRedirects = true;
    // The process's cookie store adds its cookies and keeps the reply's.
    bool useCookieStore = true;
    // The reply is kept out of the system's cache.
    bool keepOutOfCache = false;
    // Past it the exchange ends as TimedOut and its body is dropped.
    std::optional<std::chrono::steady_clock::time_point> deadline{};
    std::stop_token stop{};
    std::size_t bodyLimit = 8u << 20;
    // Bytes asked for by each read; 0: sized by the reply's Content-Length.
    std::size_t readChunk = 2048;
};

struct HttpReply {
    // Nothing when the body grew past bodyLimit or the deadline passed.
    std::optional<Bytes> body{};
    // The final response's status and header lines when they fit in 2048
    // bytes; nothing when no response came.
    std::optional<Text> rawHeaders{};
    // The request reached the client: a session, connection and request
    // were opened and the send was tried.
    bool handedOver = false;
    WebStatus status{};
};

// A redirect leads from an https address to a plain http one: the exchange
// ends there, before any byte goes to the http address, as the request's
// cookies would travel in clear.
HttpReply Exchange(const HttpRequest& request, const ExchangeOptions& options = {});

// What a redirect's reply asks of the next request; nothing when the reply
// is no redirect to follow. Pure, so that each rule is tested alone.
struct RedirectStep {
    WebAddress to;
    Text verb;
    Text headers;
    Bytes body;
};
enum class RedirectVerdict { NotARedirect, Follow, Refuse };
struct RedirectDecision {
    RedirectVerdict verdict = RedirectVerdict::NotARedirect;
    RedirectStep next{};
    Text refusal{};  // why the redirect is not followed
};
RedirectDecision DecideRedirect(const HttpRequest& current, const Text& rawHeaders);

}  // namespace lunvexa
