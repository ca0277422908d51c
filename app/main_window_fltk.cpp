// The main window's widgets on FLTK.
//
// Without a window manager there is no frame, and under one the frame is the
// manager's: the client area is the outer size less the frame the Windows
// build gets (3 px at the sides and the bottom, a 26 px caption bar), and
// the frame's place is kept when the window is centred.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/fl_draw.H>

#include <array>
#include <climits>
#include <functional>

#include "app/control_layout.h"
#include "app/icon_pixels.h"
#include "app/line_breaks.h"
#include "app/login_dialog.h"
#include "app/plain_label_fltk.h"
#include "app/window_toolkit.h"
#include "app/wrapping_edit_fltk.h"
#include "foundation/ui_thread.h"
#include "toolkit/services.h"
#include "toolkit/toolkit_text.h"

namespace lunvexa {
namespace {

constexpr int kFrameSide = 3;
constexpr int kFrameCaption = 26;

// Return reaches the window only when the focused control did not take it.
// In the one field users type into it presses the resolve button, as long as
// that button could be pressed; elsewhere it does nothing instead of moving
// the focus. A right click outside the edit boxes opens the window's menu.
class FixedWindow : public Fl_Double_Window {
  public:
    using Fl_Double_Window::Fl_Double_Window;
    Fl_Widget* enterField = nullptr;
    Fl_Widget* enterButton = nullptr;
    std::function<void()> signInChosen;

    int handle(int event) override {
        if (event == FL_PUSH && Fl::event_button() == FL_RIGHT_MOUSE && !OverEditBox()) {
            const ToolkitString label = ToToolkit(kSignInMenuItem);
            Fl_Menu_Item items[2] = {};
            items[0].label(label.c_str());
            if (items->popup(Fl::event_x(), Fl::event_y()) == items && signInChosen)
                signInChosen();  // may end the window: nothing after it
            return 1;
        }
        if (event == FL_KEYBOARD &&
            (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
            if (enterField && Fl::focus() == enterField && enterButton && enterButton->active_r())
                enterButton->do_callback();  // may end the window: nothing after it
            return 1;
        }
        return Fl_Double_Window::handle(event);
    }

  private:
    bool OverEditBox() const {
        for (int i = 0; i < children(); ++i) {
            Fl_Widget* w = child(i);
            if ((dynamic_cast<Fl_Input*>(w) || dynamic_cast<Fl_Text_Editor*>(w)) && w->visible() &&
                Fl::event_inside(w))
                return true;
        }
        return false;
    }
};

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

Fl_Widget* MakeButton(const ControlDesign& d, Fl_Callback* clicked, void* window) {
    auto* button = new Fl_Button(d.left, d.top, d.width, d.height);
    button->copy_label(ToToolkit(d.text).c_str());
    button->callback(clicked, window);
    return button;
}

Fl_Widget* MakeProgressBar(const ControlDesign& d) {
    auto* bar = new Fl_Progress(d.left, d.top, d.width, d.height);
    bar->box(FL_BORDER_BOX);
    bar->color(FL_WHITE);
    bar->selection_color(fl_rgb_color(6, 176, 37));
    bar->minimum(0);
    bar->maximum(kProgressMaximum);
    bar->value(0);
    return bar;
}

const Fl_RGB_Image& WindowIcon() {
    static const Fl_RGB_Image icon(kIconRgba, kIconSize, kIconSize, 4);
    return icon;
}

class FltkWindow final : public ToolkitWindow {
  public:
    explicit FltkWindow(WindowListener& listener) : listener_(listener) {}

    ~FltkWindow() override {
        Fl::remove_timeout(TimerFired, this);
        window_.reset();
    }

    bool Create() override {
        if (window_ || !ToolkitAvailable()) return false;
        const int width = kWindowWidth - 2 * kFrameSide;
        const int height = kWindowHeight - kFrameCaption - kFrameSide;
        window_ = std::make_unique<FixedWindow>(width, height);
        FixedWindow& window = *window_;
        window.label(kWindowCaption);
        window.xclass("Lunvexa");
        window.color(FL_BACKGROUND_COLOR);
        window.icon(&WindowIcon());
        window.begin();
        for (const ControlDesign& d : kControlDesigns)
            controls_[ControlIndex(d.control)] = MakeControl(d);
        window.end();
        window.enterField = controls_[ControlIndex(Control::ShareAddressBox)];
        window.enterButton = controls_[ControlIndex(Control::ResolveButton)];
        window.signInChosen = [this] { listener_.SignInChosen(); };
        // Drawn after the bar so that its text lies over it.
        window.add(controls_[ControlIndex(Control::UpdateStatusText)]);
        window.size_range(width, height, width, height);          // fixed: no resizing, no maximize
        window.callback([](Fl_Widget* w, void*) { w->hide(); });  // Close button and Escape
        window.position((Fl::w() - kWindowWidth) / 2 + kFrameSide,
                        (Fl::h() - kWindowHeight) / 2 + kFrameCaption);
        return true;
    }

    void Show() override { window_->show(); }

    bool IsOpen() const override { return window_ && window_->shown(); }

    WindowHandle Handle() const override { return window_.get(); }

    void RunUntilClosed() override {
        while (IsOpen()) Fl::wait();
    }

    void* Widget(Control c) const override { return controls_[ControlIndex(c)]; }

    void RunTimer(int ms) override {
        Fl::remove_timeout(TimerFired, this);
        if (ms <= 0) return;
        timerPeriod_ = ms / 1000.0;
        Fl::add_timeout(timerPeriod_, TimerFired, this);
    }

  private:
    Fl_Widget* MakeControl(const ControlDesign& d) {
        switch (d.kind) {
            case ControlKind::EditBox:
                return MakeEditBox(d);
            case ControlKind::Label:
            case ControlKind::TransLabel:
                return new PlainLabel(d.left, d.top, d.width, d.height, ToToolkit(d.text),
                                      d.kind == ControlKind::TransLabel);
            case ControlKind::Button:
                return MakeButton(d, ButtonClicked, this);
            case ControlKind::ProcessBar:
                return MakeProgressBar(d);
            case ControlKind::Timer:
                return nullptr;
        }
        return nullptr;
    }

    static void ButtonClicked(Fl_Widget* button, void* data) {
        auto* self = static_cast<FltkWindow*>(data);
        for (const ControlDesign& d : kControlDesigns) {
            if (self->controls_[ControlIndex(d.control)] != button) continue;
            self->listener_.Clicked(d.control);  // may end the window: nothing after it
            return;
        }
    }

    static void TimerFired(void* data) {
        auto* self = static_cast<FltkWindow*>(data);
        // Scheduled before the handler runs, so that the handler can stop it.
        Fl::repeat_timeout(self->timerPeriod_, TimerFired, self);
        self->listener_.TimerFired();
    }

    WindowListener& listener_;
    std::unique_ptr<FixedWindow> window_;
    std::array<Fl_Widget*, 12> controls_{};
    double timerPeriod_ = 0;  // seconds
};

}  // namespace

std::unique_ptr<ToolkitWindow> MakeToolkitWindow(WindowListener& listener) {
    return std::make_unique<FltkWindow>(listener);
}

}  // namespace lunvexa
