// The web access the program's requests go through, the plain page fetch
// aside: the timed access, whose exchange runs on a worker thread of its own
// while the caller waits under a time limit and keeps processing its window
// events, and the synchronous access on the calling thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "foundation/text.h"
#include "net/web_access_status.h"

namespace lunvexa {

// The verb of a request. The values are the ones callers pass as numbers,
// so that any other number can be told apart and refused.
enum class HttpVerb : int { Get = 0, Post = 1 };
// "POST", or "GET" for any other verb.
inline const char* VerbText(HttpVerb verb) { return verb == HttpVerb::Post ? "POST" : "GET"; }

// What the body becomes before it is handed back.
enum class BodyConversion : int { None = 0, Utf8ToGbk = 1, Big5ToSimplifiedGbk = 2 };
Bytes ConvertedBody(const Bytes& body, BodyConversion conversion);

// The longest body an operation keeps, for pages and interface replies: far
// above any real one. A longer one gives the result of a failed exchange.
inline constexpr std::size_t kKeptBodyLimit = 8u << 20;

// The timed access's wait when its caller names none.
inline constexpr std::chrono::seconds kDefaultTimeLimit{60};

struct WebRequest {
    Text address{};
    HttpVerb verb = HttpVerb::Get;
    Text proxy{};    // "host:port" of an HTTP proxy; empty: connect directly
    Text headers{};  // lines added to the defaults, each ended by CR LF
    Bytes body{};    // sent with POST
    // Sent in a Cookie line; the timed access then keeps the stored cookies
    // out of the request.
    Text cookies{};
};

// An output the operation never reached stays empty (nullopt), so that a
// caller can tell it from an empty one.
struct WebReply {
    Bytes body{};
    // The address as requested: the synchronous access trims its blanks, and
    // both put "http://" in front of one without a scheme.
    Text address{};
    // The final response's status and header lines; 2048 blanks when they did
    // not fit in 2048 bytes or no response came.
    std::optional<Text> rawHeaders{};
    // Timed access: the reply's Set-Cookie lines as "n1=v1;n2=v2;".
    std::optional<Text> cookies{};
    // Synchronous access: the header text handed to the Internet client.
    std::optional<Text> sentHeaders{};
    WebStatus status{};
};

struct TimedAccessOptions {
    std::chrono::milliseconds timeLimit = kDefaultTimeLimit;
    BodyConversion conversion = BodyConversion::None;
    bool followRedirects = true;
};

// At the time limit the body is the time-out message and no other output
// comes back; the worker, asked to stop, reads no further.
WebReply WebAccessTimed(const WebRequest& request, const TimedAccessOptions& options = {});

struct SyncAccessOptions {
    BodyConversion conversion = BodyConversion::None;
    std::size_t bodyLimit = kKeptBodyLimit;
    // The whole exchange, through ServerWait: past it the exchange ends as
    // TimedOut with an empty body, however slowly the server still sends.
    std::chrono::milliseconds timeLimit = kDefaultTimeLimit;
};

// A verb other than GET or POST raises the owned message box and sends
// nothing.
WebReply WebAccessSync(const WebRequest& request, const SyncAccessOptions& options = {});

// The page as text; the empty text when its body is longer than bodyLimit or
// it has not arrived whole within timeLimit.
Text FetchPageText(const Text& address, std::size_t bodyLimit = kKeptBodyLimit,
                   std::chrono::milliseconds timeLimit = kDefaultTimeLimit);

// A plain HTTP/1.0 GET through the system's proxy settings, given up
// (empty) after 60 seconds.
Bytes PlainPageFetch(const Text& address);

}  // namespace lunvexa
