// The timed web access: one GET or POST through the Internet client on a
// worker thread of its own, while the caller waits under a time limit and
// keeps processing its window events.
#pragma once

#include <memory>
#include <optional>

#include "foundation/memory_file.h"
#include "foundation/text.h"

namespace lunvexa {

// Seven slots, 1-based in the texts that describe them:
// 1 address / body, 2 verb / captured cookies, 3 proxy, 4 extra header lines,
// 5 POST body, 6 cookie text / raw response headers, 7 "真" or "假" (redirects).
using WebExchangeRecord = std::vector<Bytes>;
inline constexpr std::size_t kWebExchangeSlots = 7;

// Performs the exchange carried in the file and writes the results back.
void WebAccessWorker(MemoryFile& file);

Bytes WebAccessTimed(Text& url, std::optional<int> method = {}, std::optional<Text> proxy = {},
                     std::optional<Text> headers = {}, std::optional<Bytes> postData = {},
                     std::optional<Text> cookies = {}, std::optional<int> 超时返回 = {},
                     Text* rawHeadersOut = nullptr, std::optional<int> resultType = {},
                     Text* cookiesOut = nullptr, std::optional<bool> allowRedirect = {});

// The synchronous web access on the calling thread.
Bytes 网页_访问(Text& url, std::optional<int> 访问方式 = {}, std::optional<Text> proxy = {},
              Text* headers = nullptr, std::optional<Text> postData = {},
              std::optional<Text> cookies = {}, std::optional<int> resultType = {},
              Text* rawHeadersOut = nullptr);
Text FetchPageText(const Text& address);

// A plain HTTP/1.0 GET through one process-wide Internet handle.
Bytes PlainPageFetch(const Text& address);

}  // namespace lunvexa
