// The services that need no window toolkit.
#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "foundation/services.h"
#include "foundation/ui_thread.h"

namespace lunvexa {
namespace {

// constinit: a toolkit plugs itself in from a static initializer.
constinit std::atomic<void (*)()> toolkitEvents{nullptr};
// Null until a toolkit plugs in. Each call loads it atomically, so a runner set from another
// thread is seen without a lock.
constinit std::atomic<UiThreadRunner> toolkitRunner{nullptr};

}  // namespace

void SetToolkitEventDispatch(void (*dispatch)()) { toolkitEvents = dispatch; }

void SetToolkitUiThreadRunner(UiThreadRunner runner) { toolkitRunner = runner; }

// Without a runner, the routine runs at once on the calling thread.
void RunOnUiThread(const std::function<void()>& routine) {
    if (auto run = toolkitRunner.load())
        run(routine);
    else
        routine();
}

void ProcessEvents() {
    if (auto dispatch = toolkitEvents.load()) dispatch();
}

// std::thread reports a thread that cannot start by throwing std::system_error, which becomes
// false here.
bool StartThread(std::function<void()> routine) {
    try {
        std::thread(std::move(routine)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// The steady clock's count is cut to 32 bits, which is where the wrap comes from.
std::uint32_t UptimeMs() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms < 0 ? 0 : ms)); }

}  // namespace lunvexa
