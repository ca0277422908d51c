// The caller side of the timed web access: the exchange runs on a worker
// thread while this thread waits under the time limit and keeps its window
// events flowing.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "foundation/services.h"
#include "net/web_access.h"

namespace lunvexa {
namespace {

inline constexpr char kTimeoutMessage[] =
    "超时返回，指定网站不能访问，或者你的网络出现问题，你可以把参数中的＂超时返回＂的值设置长一些。";

// Shared by the caller and the worker. At the time limit the caller lets go
// of it and asks the worker to stop; the worker, which holds it too,
// finishes into it unseen.
struct TimedExchange {
    MemoryFile file;
    std::stop_source stop;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;

    void Finish() {
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_all();
    }

    bool WaitFor(std::int64_t ms) {
        std::unique_lock lock(mutex);
        return finished.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done; });
    }
};

bool HasScheme(const Text& url) {
    return LeftText(url, 7) == "http://" || LeftText(url, 8) == "https://";
}

}  // namespace

Bytes WebAccessTimed(Text& url, std::optional<HttpVerb> verb, std::optional<Text> proxy,
                     std::optional<Text> headers, std::optional<Bytes> postData,
                     std::optional<Text> cookies, std::optional<int> timeLimitSeconds,
                     Text* rawHeadersOut,
                     std::optional<BodyConversion> conversion, Text* cookiesOut,
                     std::optional<bool> allowRedirect) {
    if (TrimBoth(url).empty()) return {};
    if (!HasScheme(url)) url = "http://" + url;

    WebExchangeRecord record = {
        ToBytes(url),
        ToBytes(verb == HttpVerb::Post ? "POST" : "GET"),
        ToBytes(proxy.value_or("")),
        ToBytes(headers.value_or("")),
        postData.value_or(Bytes{}),
        ToBytes(cookies.value_or("")),
        ToBytes(BoolToText(allowRedirect.value_or(true))),
    };
    auto exchange = std::make_shared<TimedExchange>();
    if (!exchange->file.WriteData(record)) return {};

    const std::uint32_t start = UptimeMs();
    StartThread([exchange] {
        WebAccessWorker(exchange->file, exchange->stop.get_token());
        exchange->Finish();
    });

    // The wait ends at the limit, however often window events wake it.
    constexpr std::int64_t kEventSliceMs = 10;
    const std::int64_t limit =
        timeLimitSeconds ? static_cast<std::int64_t>(*timeLimitSeconds) * 1000 : 60000;
    bool timedOut = false;
    for (;;) {
        const std::int64_t elapsed = static_cast<std::uint32_t>(UptimeMs() - start);
        const bool ended = exchange->WaitFor(std::clamp<std::int64_t>(limit - elapsed, 0, kEventSliceMs));
        timedOut = static_cast<std::uint32_t>(UptimeMs() - start) >= limit;
        ProcessEvents();
        if (timedOut || ended) break;
    }
    if (timedOut) {
        exchange->stop.request_stop();
        return ToBytes(kTimeoutMessage);
    }

    exchange->file.SeekToStart();
    if (!exchange->file.ReadData(record)) return record[0];
    if (rawHeadersOut != nullptr) *rawHeadersOut = ToText(record[5]);
    if (cookiesOut != nullptr) *cookiesOut = ToText(record[1]);
    return ConvertedBody(record[0], conversion.value_or(BodyConversion::None));
}

}  // namespace lunvexa
