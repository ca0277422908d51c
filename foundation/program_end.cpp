#include "foundation/program_end.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/services.h"
#include "foundation/ui_thread.h"

namespace lunvexa {
namespace {

std::mutex routinesLock;
std::vector<void (*)()>& Routines() {
    static std::vector<void (*)()> routines;
    return routines;
}
std::size_t nextRoutine = 0;  // UI thread only
std::atomic<bool> ending{false};
int exitCode = 0;

void (*TakeNextRoutine())() {
    std::lock_guard lock(routinesLock);
    if (nextRoutine >= Routines().size()) return nullptr;
    return Routines()[nextRoutine++];
}

}  // namespace

void AtProgramEnd(void (*routine)()) {
    if (!routine) return;
    std::lock_guard lock(routinesLock);
    for (auto r : Routines())
        if (r == routine) return;
    Routines().push_back(routine);
}

bool ProgramEnding() { return ending.load(); }

void EndProgram(int code) {
    RunOnUiThread([code] { FinishProgram(code); });
    // Only reached when the UI thread could not end the program: never.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void FinishProgram(int code) {
    if (!ending.exchange(true)) exitCode = code;
    while (auto routine = TakeNextRoutine()) routine();
    std::fflush(nullptr);
    // Worker threads are not waited for: they end with the process.
    std::_Exit(exitCode);
}

}  // namespace lunvexa
