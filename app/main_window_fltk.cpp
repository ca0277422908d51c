// MainWindow on FLTK.
//
// Without a window manager there is no frame, and under one the frame is the
// manager's: the client area is the outer size less the frame the Windows
// build gets (3 px at the sides and the bottom, a 26 px caption bar), and
// the frame's place is kept when the window is centred.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/fl_draw.H>

#include <array>
#include <atomic>
#include <climits>

#include "app/control_layout.h"
#include "app/icon_pixels.h"
#include "app/line_breaks.h"
#include "app/main_window.h"
#include "app/plain_label_fltk.h"
#include "app/window_internals.h"
#include "app/wrapping_edit_fltk.h"
#include "foundation/toolkit_text.h"
#include "foundation/ui_thread.h"

namespace lunvexa {
namespace {

constexpr int kFrameSide = 3;
constexpr int kFrameCaption = 26;

// Return reaches the window only when the focused control did not take it:
// it does nothing there instead of moving the focus.
class FixedWindow : public Fl_Double_Window {
public:
    using Fl_Double_Window::Fl_Double_Window;
    int handle(int event) override {
        if (event == FL_KEYBOARD &&
            (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter))
            return 1;
        return Fl_Double_Window::handle(event);
    }
};
}  // namespace

struct MainWindow::Parts {
    WindowEvents events;
    std::unique_ptr<FixedWindow> window;
    std::array<Fl_Widget*, 12> controls{};
    double timerPeriod = 0;  // seconds
};

namespace {

MainWindow::Parts* openParts = nullptr;  // UI thread only
std::atomic<void*> openWindow{nullptr};

void Raise(const std::function<void()>& handler) {
    if (handler) handler();
}

void ButtonClicked(Fl_Widget*, void* handler) {
    Raise(*static_cast<const std::function<void()>*>(handler));
}

void TimerFired(void*) {
    if (!openParts) return;
    // Scheduled before the handler runs, so that the handler can stop it.
    Fl::repeat_timeout(openParts->timerPeriod, TimerFired);
    Raise(openParts->events.timerTick);
}

void Dress(Fl_Widget& box, Fl_Color text, Fl_Color back) {
    box.box(FL_DOWN_BOX);
    box.color(back);
    if (auto* input = dynamic_cast<Fl_Input*>(&box)) {
        input->textcolor(text);
        input->textfont(FL_HELVETICA);
        input->textsize(FL_NORMAL_SIZE);
    } else if (auto* editor = dynamic_cast<Fl_Text_Editor*>(&box)) {
        editor->textcolor(text);
        editor->textfont(FL_HELVETICA);
        editor->textsize(FL_NORMAL_SIZE);
    }
}

Fl_Widget* MakeEditBox(const ControlDesign& d) {
    const Fl_Color text = d.redOnFace ? fl_rgb_color(kRed.r, kRed.g, kRed.b) : FL_BLACK;
    const Fl_Color back = d.redOnFace ? FL_BACKGROUND_COLOR : FL_WHITE;
    if (d.multiline) {
        auto* box = new WrappingEditBox(d.left, d.top, d.width, d.height, d.verticalScrollBar);
        Dress(*box, text, back);
        box->SetValue(CrLfToLf(ToToolkit(d.text)));
        return box;
    }
    auto* box = new Fl_Input(d.left, d.top, d.width, d.height);
    Dress(*box, text, back);
    box->maximum_size(INT_MAX);
    box->tab_nav(1);
    box->value(ToToolkit(d.text).c_str());
    return box;
}

Fl_Widget* MakeControl(const ControlDesign& d, MainWindow::Parts& parts) {
    switch (d.kind) {
        case ControlKind::EditBox:
            return MakeEditBox(d);
        case ControlKind::Label:
        case ControlKind::TransLabel:
            return new PlainLabel(d.left, d.top, d.width, d.height, ToToolkit(d.text),
                                  d.kind == ControlKind::TransLabel);
        case ControlKind::Button: {
            auto* button = new Fl_Button(d.left, d.top, d.width, d.height);
            button->copy_label(ToToolkit(d.text).c_str());
            const std::function<void()>* handler =
                d.control == Control::UpdateButton   ? &parts.events.updateClicked
                : d.control == Control::ResolveButton ? &parts.events.resolveClicked
                                                : &parts.events.copyClicked;
            button->callback(ButtonClicked, const_cast<std::function<void()>*>(handler));
            return button;
        }
        case ControlKind::ProcessBar: {
            auto* bar = new Fl_Progress(d.left, d.top, d.width, d.height);
            bar->box(FL_BORDER_BOX);
            bar->color(FL_WHITE);
            bar->selection_color(fl_rgb_color(6, 176, 37));
            bar->minimum(0);
            bar->maximum(kProgressMaximum);
            bar->value(0);
            return bar;
        }
        case ControlKind::Timer:
            return nullptr;
    }
    return nullptr;
}

const Fl_RGB_Image& WindowIcon() {
    static const Fl_RGB_Image icon(kIconRgba, kIconSize, kIconSize, 4);
    return icon;
}

}  // namespace

MainWindow::MainWindow(WindowEvents events) : parts_(std::make_unique<Parts>()) {
    parts_->events = std::move(events);
}

MainWindow::~MainWindow() {
    if (openParts == parts_.get()) {
        Fl::remove_timeout(TimerFired);
        openParts = nullptr;
        openWindow = nullptr;
    }
    parts_->window.reset();
}

bool MainWindow::Open() {
    SetUiThread();
    if (parts_->window || !ToolkitAvailable()) return false;
    const int width = kWindowWidth - 2 * kFrameSide;
    const int height = kWindowHeight - kFrameCaption - kFrameSide;
    parts_->window = std::make_unique<FixedWindow>(width, height);
    FixedWindow& window = *parts_->window;
    window.label(kWindowCaption);
    window.xclass("Lunvexa");
    window.color(FL_BACKGROUND_COLOR);
    window.icon(&WindowIcon());
    window.begin();
    for (const ControlDesign& d : kControlDesigns)
        parts_->controls[ControlIndex(d.control)] = MakeControl(d, *parts_);
    window.end();
    // Drawn after the bar so that its text lies over it.
    window.add(parts_->controls[ControlIndex(Control::UpdateStatusText)]);
    window.size_range(width, height, width, height);  // fixed: no resizing, no maximize
    window.callback([](Fl_Widget* w, void*) { w->hide(); });  // Close button and Escape
    window.position((Fl::w() - kWindowWidth) / 2 + kFrameSide,
                    (Fl::h() - kWindowHeight) / 2 + kFrameCaption);

    openParts = parts_.get();
    ResetControlState();
    window.show();
    openWindow = parts_->window.get();
    Raise(parts_->events.created);
    return true;
}

bool MainWindow::IsOpen() const { return parts_->window && parts_->window->shown(); }

WindowHandle MainWindow::Handle() const { return parts_->window.get(); }

void MainWindow::RunUntilClosed() {
    while (IsOpen()) Fl::wait();
}

WindowHandle MainWindowHandle() { return openWindow.load(); }

void* ControlHandle(Control c) {
    return openParts ? openParts->controls[ControlIndex(c)] : nullptr;
}

void RunWindowTimer(int ms) {
    Fl::remove_timeout(TimerFired);
    if (ms <= 0 || !openParts) return;
    openParts->timerPeriod = ms / 1000.0;
    Fl::add_timeout(openParts->timerPeriod, TimerFired);
}

}  // namespace lunvexa
