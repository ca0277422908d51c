/*
 * Counts stop signals in a lock-free atomic that StopRequested polls. A second SIGINT, SIGTERM or
 * SIGHUP ends the process at once with status 130.
 */
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "command_line/stop_request.h"

namespace lunvexa {
namespace {

std::atomic<int> gRequests{0};
static_assert(std::atomic<int>::is_always_lock_free, "touched from a signal handler");

extern "C" void OnStopSignal(int) {
    // fetch_add returns the earlier count, so the first signal sees 0 and is only recorded.
    if (gRequests.fetch_add(1) >= 1) _exit(130);
}

}  // namespace

void CatchStopRequests() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

bool StopRequested() { return gRequests.load() > 0; }

void StopHandled() {}

}  // namespace lunvexa
