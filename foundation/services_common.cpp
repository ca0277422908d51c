// The services that need no window toolkit.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "foundation/services.h"
#include "foundation/ui_thread.h"

namespace lunvexa {
namespace {

// constinit: a toolkit plugs itself in from a static initializer.
constinit std::atomic<void (*)()> toolkitEvents{nullptr};
constinit std::atomic<UiThreadRunner> toolkitRunner{nullptr};

}  // namespace

void SetToolkitEventDispatch(void (*dispatch)()) { toolkitEvents = dispatch; }

void SetToolkitUiThreadRunner(UiThreadRunner runner) { toolkitRunner = runner; }

void RunOnUiThread(const std::function<void()>& routine) {
    if (auto run = toolkitRunner.load())
        run(routine);
    else
        routine();
}

void ProcessEvents() {
    if (auto dispatch = toolkitEvents.load()) dispatch();
}

bool StartThread(std::function<void()> routine) {
    try {
        std::thread(std::move(routine)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void RunWhileEventsFlow(const std::function<void()>& routine) {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread worker;
    try {
        worker = std::thread([&] {
            routine();
            std::lock_guard lock(mutex);
            done = true;
            ended.notify_all();
        });
    } catch (const std::system_error&) {
        routine();
        return;
    }
    for (;;) {
        {
            std::unique_lock lock(mutex);
            if (ended.wait_for(lock, std::chrono::milliseconds(10), [&] { return done; })) break;
        }
        ProcessEvents();
    }
    worker.join();
}

std::uint32_t UptimeMs() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms < 0 ? 0 : ms)); }

}  // namespace lunvexa
