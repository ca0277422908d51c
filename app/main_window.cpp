// The main window's logic over the toolkit's window: which button raises
// which event, the one open window, and the order of opening.
#include "app/main_window.h"

#include <atomic>

#include "app/window_internals.h"
#include "app/window_toolkit.h"
#include "foundation/ui_thread.h"
#include "toolkit/services.h"

namespace lunvexa {
namespace {

// Calls a handler only when one was set, so an event left empty in WindowEvents is ignored instead
// of throwing std::bad_function_call.
void Raise(const std::function<void()>& handler) {
    if (handler) handler();
}

}  // namespace

// Parts is the listener the toolkit window reports to, and it also owns that toolkit window, so
// the window never outlives the events it raises.
struct MainWindow::Parts final : WindowListener {
    WindowEvents events;
    std::unique_ptr<ToolkitWindow> toolkit;

    void Clicked(Control button) override;
    void TimerFired() override { Raise(events.timerTick); }
    void SignInChosen() override { Raise(events.signInChosen); }
    void Destroyed() override;
};

namespace {

// openParts is the Parts of the window opened last; openWindow holds its handle atomically,
// because MainWindowHandle may read it from any thread.
MainWindow::Parts* openParts = nullptr;  // UI thread only
std::atomic<void*> openWindow{nullptr};

}  // namespace

void MainWindow::Parts::Clicked(Control button) {
    switch (button) {
        case Control::UpdateButton:
            Raise(events.updateClicked);
            break;
        case Control::ResolveButton:
            Raise(events.resolveClicked);
            break;
        case Control::CopyButton:
            Raise(events.copyClicked);
            break;
        default:
            break;
    }
}

// Only the handle is cleared here; openParts stays set until the MainWindow itself is destroyed.
void MainWindow::Parts::Destroyed() {
    if (openParts == this) openWindow = nullptr;
}

// The toolkit window is made after Parts exists, since it keeps a reference to *parts_ as its
// listener.
MainWindow::MainWindow(WindowEvents events) : parts_(std::make_unique<Parts>()) {
    parts_->events = std::move(events);
    parts_->toolkit = MakeToolkitWindow(*parts_);
}

// The toolkit window goes first, while parts_ is still alive for any Destroyed report; the shared
// pointers are cleared only when they still name this window.
MainWindow::~MainWindow() {
    parts_->toolkit.reset();
    if (openParts == parts_.get()) {
        openParts = nullptr;
        openWindow = nullptr;
    }
}

// openParts is set before the control reset, Show and the created event, so ControlHandle and
// RunWindowTimer reach this window from then on; openWindow is set only once the window is shown.
bool MainWindow::Open() {
    SetUiThread();
    if (!parts_->toolkit->Create()) return false;
    openParts = parts_.get();
    ResetControlState();
    parts_->toolkit->Show();
    openWindow = parts_->toolkit->Handle();
    Raise(parts_->events.created);
    return true;
}

bool MainWindow::IsOpen() const { return parts_->toolkit->IsOpen(); }

WindowHandle MainWindow::Handle() const { return parts_->toolkit->Handle(); }

void MainWindow::RunUntilClosed() { parts_->toolkit->RunUntilClosed(); }

WindowHandle MainWindowHandle() { return openWindow.load(); }

// Null when no window has opened or the open one has no toolkit window left.
void* ControlHandle(Control c) {
    return openParts && openParts->toolkit ? openParts->toolkit->Widget(c) : nullptr;
}

void RunWindowTimer(int ms) {
    if (openParts && openParts->toolkit) openParts->toolkit->RunTimer(ms);
}

}  // namespace lunvexa
