// The caller side of the timed web access: the exchange runs on a worker
// thread while this thread waits under the time limit.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "foundation/server_wait.h"
#include "foundation/services.h"
#include "net/web_access.h"
#include "net/web_access_log.h"
#include "net/web_access_worker.h"

namespace lunvexa {
namespace {

inline constexpr char kTimeoutMessage[] =
    "超时返回，指定网站不能访问，或者你的网络出现问题，你可以把参数中的＂超时返回＂的值设置长一些"
    "。";

// Shared by the caller and the worker. At the time limit the caller lets go
// of it and asks the worker to stop; the worker, which holds it too,
// finishes into it unseen.
struct TimedExchange {
    explicit TimedExchange(WebRequest asked) : request(std::move(asked)) {}

    const WebRequest request;
    std::stop_source stop;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    WebReply reply;

    void Finish(WebReply answer) {
        std::lock_guard lock(mutex);
        reply = std::move(answer);
        done = true;
        finished.notify_all();
    }

    bool WaitFor(std::int64_t ms) {
        std::unique_lock lock(mutex);
        return finished.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done; });
    }

    WebReply TakeReply() {
        std::lock_guard lock(mutex);
        return std::move(reply);
    }
};

bool HasScheme(const Text& url) {
    return LeftText(url, 7) == "http://" || LeftText(url, 8) == "https://";
}

WebReply Logged(WebReply reply, HttpVerb verb) {
    LogWebExchange("timed", VerbText(verb), reply.address, reply.status);
    return reply;
}

}  // namespace

WebReply WebAccessTimed(const WebRequest& request, const TimedAccessOptions& options) {
    if (TrimBoth(request.address).empty())
        return Logged(
            {.address = request.address, .status = EndedAt(WebStep::Refused, "no address")},
            request.verb);
    WebRequest prefixed = request;
    if (!HasScheme(prefixed.address)) prefixed.address = "http://" + prefixed.address;

    auto exchange = std::make_shared<TimedExchange>(std::move(prefixed));
    StartThread([exchange, worker = WorkerOptions{.followRedirects = options.followRedirects}] {
        exchange->Finish(WebAccessWorker(exchange->request, worker, exchange->stop.get_token()));
    });

    const std::int64_t limit =
        ServerWait(std::chrono::duration_cast<std::chrono::milliseconds>(options.timeLimit))
            .count();
    // The limit wins over a reply that came with it: a limit of 0 always
    // times out, however quickly the worker was done.
    const auto started = std::chrono::steady_clock::now();
    const bool ended = exchange->WaitFor(limit);
    if (!ended || std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(limit)) {
        exchange->stop.request_stop();
        return Logged({.body = ToBytes(kTimeoutMessage),
                       .address = exchange->request.address,
                       .status = EndedAt(WebStep::TimedOut)},
                      request.verb);
    }

    WebReply reply = exchange->TakeReply();
    reply.body = ConvertedBody(reply.body, options.conversion);
    return Logged(std::move(reply), request.verb);
}

}  // namespace lunvexa
