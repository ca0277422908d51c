#include <windows.h>

#include <atomic>

#include "command_line/stop_request.h"
#include "foundation/unique_system_handle.h"

namespace lunvexa {
namespace {

std::atomic<int> gRequests{0};
UniqueKernelHandle gHandled;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (gRequests.fetch_add(1) >= 1 && (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT))
        ExitProcess(130);
    // The system ends the process once this returns from a close, a log-off
    // or a shut-down: it waits, within the few seconds granted, for the save.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(gHandled.get(), 4000);
    return TRUE;
}

}  // namespace

void CatchStopRequests() {
    gHandled.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool StopRequested() { return gRequests.load() > 0; }

void StopHandled() {
    if (gHandled) SetEvent(gHandled.get());
}

}  // namespace lunvexa
