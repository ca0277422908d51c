// Process services on FLTK. The UI thread holds FLTK's lock outside its
// waits; other threads never touch the toolkit and hand their work to the UI
// thread through Fl::awake, waiting until it has been done.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/owned_message_box.h"
#include "foundation/services.h"
#include "foundation/ui_thread.h"
#include "toolkit/cjk_font.h"
#include "toolkit/clipboard_keeper.h"
#include "toolkit/message_box.h"
#include "toolkit/services.h"
#include "toolkit/toolkit_text.h"
#include "toolkit/window_enumeration.h"

// The hidden window with which FLTK owns its selections; the library
// exports it, its header shows it only to the library itself.
extern Window fl_message_window;

namespace lunvexa {
namespace {

std::atomic<std::thread::id> uiThread{std::this_thread::get_id()};
std::atomic<bool> toolkitReady{false};

struct Request {
    const std::function<void()>* routine;
    bool done = false;
};
// Never destroyed: a worker may still wait on them while exit runs the
// destructors of statics, and destroying a waited-on condition blocks for good.
std::mutex& requestsLock = *new std::mutex;
std::condition_variable& requestDone = *new std::condition_variable;
std::deque<Request*> requests;

std::string lastCopied;  // UI thread only

// At the end: the text the program still holds on the clipboard goes to a
// keeper, since an X selection ends with the program that owns it.
void HandOverClipboard() {
    if (!fl_display) return;
    const Atom clipboard = XInternAtom(fl_display, "CLIPBOARD", False);
    if (XGetSelectionOwner(fl_display, clipboard) != fl_message_window) return;
    if (!StartClipboardKeeper(lastCopied))
        std::fprintf(stderr, "lunvexa: the copied text could not be kept after the end\n");
}

// Runs on the UI thread, also nested inside a routine that waits for events.
void ServeRequests(void*) {
    for (;;) {
        Request* request;
        {
            std::lock_guard lock(requestsLock);
            if (requests.empty()) return;
            request = requests.front();
            requests.pop_front();
        }
        (*request->routine)();
        {
            std::lock_guard lock(requestsLock);
            request->done = true;
        }
        requestDone.notify_all();
    }
}

// A font that holds Chinese for every window; needs no display yet.
void PrepareFont() {
    static const std::string family = CjkFontFamily();
    // A leading space asks Xft for the regular style of the family.
    static const std::string name = " " + family;
    if (!family.empty()) Fl::set_font(FL_HELVETICA, name.c_str());
    FL_NORMAL_SIZE = 12;
}

// The X server refuses a connection for a moment when many come at once.
Display* ConnectToDisplay() {
    const char* name = std::getenv("DISPLAY");
    for (int attempt = 0;; ++attempt) {
        if (Display* display = XOpenDisplay(nullptr)) return display;
        if (!name || !*name || attempt == 20) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// A request the server refuses (a window too large for its memory, say) is
// reported, and the program goes on with what it has.
int ReportRefusedRequest(Display* display, XErrorEvent* error) {
    char description[160] = "";
    XGetErrorText(display, error->error_code, description, sizeof description);
    std::fprintf(stderr, "lunvexa: the display refused request %d.%d: %s\n", error->request_code,
                 error->minor_code, description);
    return 0;
}

// Without its display the program can show nothing more. It ends at once:
// exit's destructors would meet workers still waiting on the UI thread.
[[noreturn]] int EndWithoutDisplay(Display*) {
    static constexpr char kSaid[] = "lunvexa: the connection to the display was lost\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kSaid, sizeof kSaid - 1);
    _exit(3);
}

}  // namespace

void SetUiThread() {
    uiThread = std::this_thread::get_id();
    if (toolkitReady.exchange(true)) return;
    Fl::lock();  // starts FLTK's thread support: Fl::awake works from here on
    PrepareFont();
}

bool OnUiThread() { return std::this_thread::get_id() == uiThread.load(); }

bool ToolkitAvailable() {
    if (fl_display) return true;
    Display* display = ConnectToDisplay();
    if (!display) return false;
    fl_open_display(display);
    XSetErrorHandler(ReportRefusedRequest);
    XSetIOErrorHandler(EndWithoutDisplay);
    Fl::scheme("gtk+");
    Fl::get_system_colors();
    return true;
}

namespace {

void RunOnToolkitThread(const std::function<void()>& routine) {
    if (OnUiThread() || !toolkitReady) {
        routine();
        return;
    }
    Request request{&routine};
    {
        std::lock_guard lock(requestsLock);
        requests.push_back(&request);
    }
    // A full ring still holds a pending ServeRequests, which takes this one too.
    Fl::awake(ServeRequests, nullptr);
    std::unique_lock lock(requestsLock);
    requestDone.wait(lock, [&] { return request.done; });
}

void DispatchWaitingEvents() {
    if (!OnUiThread() || !fl_display) return;
    Fl::check();
}

[[maybe_unused]] const bool plugged =
    (SetToolkitEventDispatch(DispatchWaitingEvents), SetToolkitUiThreadRunner(RunOnToolkitThread),
     SetToolkitMessageBox(ToolkitBox), SetToolkitWindowEnumeration(EnumerateTopLevelWindows), true);

}  // namespace

bool SetClipboardText(const Text& text) {
    bool placed = false;
    RunOnUiThread([&] {
        if (!ToolkitAvailable()) return;
        const ToolkitString utf8 = ToToolkit(text);
        Fl::copy(utf8.c_str(), static_cast<int>(utf8.size()), 1);
        lastCopied = utf8;
        if (ClipboardKeeperAvailable()) AtProgramEnd(HandOverClipboard);
        placed = true;
    });
    return placed;
}

}  // namespace lunvexa
