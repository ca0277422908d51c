// Window enumeration on FLTK: the toolkit lists our own shown windows, most
// recently shown first; windows of other processes are not listed.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <sys/syscall.h>
#include <unistd.h>

#include "foundation/ui_thread.h"
#include "toolkit/toolkit_text.h"
#include "toolkit/window_enumeration.h"

namespace lunvexa {

void EnumerateTopLevelWindows(VisibleWindowList& list) {
    RunOnUiThread([&] {
        const auto uiThread = static_cast<std::uint32_t>(syscall(SYS_gettid));
        for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
            if (w->parent() || !w->visible()) continue;
            WindowInfo info;
            info.window = w;
            info.processId = CurrentProcessId();
            info.threadId = uiThread;
            info.title = CutText(FromToolkit(w->label() ? w->label() : ""), 255);
            info.className = CutText(FromToolkit(w->xclass() ? w->xclass() : ""), 49);
            list.push_back(std::move(info));
        }
    });
}

}  // namespace lunvexa
