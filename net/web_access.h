// The timed web access: one GET or POST through the Internet client on a
// worker thread of its own, while the caller waits under a time limit and
// keeps processing its window events.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>

#include "foundation/memory_file.h"
#include "foundation/text.h"

namespace lunvexa {

// Seven slots, 1-based in the texts that describe them:
// 1 address / body, 2 verb / captured cookies, 3 proxy, 4 extra header lines,
// 5 POST body, 6 cookie text / raw response headers, 7 "真" or "假" (redirects).
using WebExchangeRecord = std::vector<Bytes>;
inline constexpr std::size_t kWebExchangeSlots = 7;

// The verb of a request. The values are those callers have always passed, so
// that one outside them can still be refused as before.
enum class HttpVerb : int { Get = 0, Post = 1 };

// What the body becomes before it is handed back.
enum class BodyConversion : int { None = 0, Utf8ToGbk = 1, Big5ToSimplifiedGbk = 2 };
Bytes ConvertedBody(const Bytes& body, BodyConversion conversion);

// The longest body an operation keeps, for pages and interface replies: far
// above any real one. A longer one gives the result of a failed exchange.
inline constexpr std::size_t kKeptBodyLimit = 8u << 20;

// Performs the exchange carried in the file and writes the results back.
// Once a stop is requested it reads no further (the caller has let go).
void WebAccessWorker(MemoryFile& file, std::stop_token stop = {});

Bytes WebAccessTimed(Text& url, std::optional<HttpVerb> verb = {}, std::optional<Text> proxy = {},
                     std::optional<Text> headers = {}, std::optional<Bytes> postData = {},
                     std::optional<Text> cookies = {}, std::optional<int> timeLimitSeconds = {},
                     Text* rawHeadersOut = nullptr, std::optional<BodyConversion> conversion = {},
                     Text* cookiesOut = nullptr, std::optional<bool> allowRedirect = {});

// The synchronous web access on the calling thread.
Bytes WebAccessSync(Text& url, std::optional<HttpVerb> verb = {}, std::optional<Text> proxy = {},
                    Text* headers = nullptr, std::optional<Text> postData = {},
                    std::optional<Text> cookies = {}, std::optional<BodyConversion> conversion = {},
                    Text* rawHeadersOut = nullptr);
// The page as text; the empty text when its body is longer than bodyLimit.
Text FetchPageText(const Text& address, std::size_t bodyLimit = kKeptBodyLimit);

// A plain HTTP/1.0 GET through one process-wide Internet handle, given up
// (empty) after 60 seconds.
Bytes PlainPageFetch(const Text& address);

}  // namespace lunvexa
