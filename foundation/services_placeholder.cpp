// Stand-ins until the toolkit services land: enough for console programs.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/services.h"

namespace lunvexa {
namespace {
std::vector<void (*)()>& Routines() {
    static std::vector<void (*)()> routines;
    return routines;
}
// Set during static initialization to the thread running it, until SetUiThread replaces it.
std::thread::id uiThread = std::this_thread::get_id();
bool ending = false;
}  // namespace

void ProcessEvents() {}

// There is no lock here; a routine already listed is not added twice.
void AtProgramEnd(void (*routine)()) {
    for (auto r : Routines())
        if (r == routine) return;
    Routines().push_back(routine);
}

// Runs the routines in registration order on the calling thread. std::_Exit skips destructors and
// stream flushing, hence the fflush first.
void EndProgram(int code) {
    ending = true;
    for (auto r : Routines()) r();
    std::fflush(nullptr);
    std::_Exit(code);
}

bool ProgramEnding() { return ending; }

// Style, caption and owner are ignored, and 0, the OK answer, is returned.
int ShowMessageBox(const Text& text, int, std::optional<Text>, WindowHandle) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return 0;
}

bool SetClipboardText(const Text&) { return false; }
void SetUiThread() { uiThread = std::this_thread::get_id(); }
bool OnUiThread() { return std::this_thread::get_id() == uiThread; }

}  // namespace lunvexa
