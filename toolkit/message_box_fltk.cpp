// The message box on FLTK: a dialog of our own with the caption, the icon
// and the buttons that the Windows style flags ask for. It always lives on
// the UI thread; a worker that raised it waits for the answer while the UI
// thread goes on with its own loop. As on Windows, it keeps the main window
// from input only when it is owned, or when the UI thread itself raised it
// task-modal; a box from a worker without an owner blocks that worker alone.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/services.h"
#include "foundation/ui_thread.h"
#include "foundation/wrap_lines.h"
#include "toolkit/message_box.h"
#include "toolkit/services.h"
#include "toolkit/toolkit_text.h"

// FLTK makes a modal window transient for the first shown window unless
// this library switch is set; a box without an owner must stay unowned.
extern int fl_disable_transient_for;

namespace lunvexa {
namespace {

enum Answer {
    kOk = 1,
    kCancel = 2,
    kAbort = 3,
    kRetry = 4,
    kIgnore = 5,
    kYes = 6,
    kNo = 7,
    kTryAgain = 10,
    kContinue = 11
};

struct ButtonSpec {
    Answer answer;
    const char* caption;
};

std::vector<ButtonSpec> ButtonsFor(int style) {
    switch (style & kButtonSetMask) {
        case kOkCancelBox:
            return {{kOk, "确定"}, {kCancel, "取消"}};
        case kAbortRetryIgnoreBox:
            return {{kAbort, "中止(&A)"}, {kRetry, "重试(&R)"}, {kIgnore, "忽略(&I)"}};
        case kYesNoCancelBox:
            return {{kYes, "是(&Y)"}, {kNo, "否(&N)"}, {kCancel, "取消"}};
        case kYesNoBox:
            return {{kYes, "是(&Y)"}, {kNo, "否(&N)"}};
        case kRetryCancelBox:
            return {{kRetry, "重试(&R)"}, {kCancel, "取消"}};
        case kCancelTryContinueBox:
            return {{kCancel, "取消"}, {kTryAgain, "重试(&T)"}, {kContinue, "继续(&C)"}};
        default:
            return {{kOk, "确定"}};
    }
}

// The answer that Escape and the close button give: Cancel when there is
// one, OK when it is the only button, otherwise none.
int EscapeAnswer(const std::vector<ButtonSpec>& buttons) {
    for (auto& b : buttons)
        if (b.answer == kCancel) return kCancel;
    return buttons.size() == 1 ? buttons[0].answer : 0;
}

// Lines drawn as they are: no '@' symbols, no '&' shortcuts.
class MessageText : public Fl_Widget {
  public:
    MessageText(int x, int y, int w, int h, std::vector<std::string> lines)
        : Fl_Widget(x, y, w, h), lines_(std::move(lines)) {}
    void draw() override {
        fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
        fl_color(FL_FOREGROUND_COLOR);
        const int step = fl_height();
        int baseline = y() + step - fl_descent();
        for (const std::string& line : lines_) {
            fl_draw(line.c_str(), static_cast<int>(line.size()), x(), baseline);
            baseline += step;
        }
    }

  private:
    std::vector<std::string> lines_;
};

// The widest a box's text may run before it wraps.
int TextWidthLimit() { return std::min(480, Fl::w() * 6 / 10); }

// The most lines of text a box shows: with its margins, its buttons and a
// window manager's frame it stays within the screen. The rest is cut; Ctrl+C
// still copies the whole text.
std::size_t TextLineLimit(int marginsAndButtons) {
    const int room = Fl::h() * 3 / 4 - marginsAndButtons;
    return static_cast<std::size_t>(std::max(1, room / fl_height()));
}

// The answer as the box gives it on the UI thread and its caller waits for it.
class PendingAnswer {
  public:
    void Give(int answer) {
        {
            std::lock_guard lock(lock_);
            answer_ = answer;
            given_ = true;
        }
        answered_.notify_all();
    }
    bool Given() {
        std::lock_guard lock(lock_);
        return given_;
    }
    int Wait() {
        std::unique_lock lock(lock_);
        answered_.wait(lock, [this] { return given_; });
        return answer_;
    }

  private:
    std::mutex lock_;
    std::condition_variable answered_;
    int answer_ = 0;
    bool given_ = false;
};

std::string WithoutShortcutMarks(const char* caption) {
    std::string shown;
    for (const char* c = caption; *c; ++c)
        if (*c != '&') shown += *c;
    return shown;
}

class MessageIcon : public Fl_Widget {
  public:
    MessageIcon(int x, int y, int kind) : Fl_Widget(x, y, 32, 32), kind_(kind) {}
    void draw() override {
        static const struct {
            Fl_Color color;
            const char* mark;
        } looks[] = {{FL_RED, "X"}, {FL_BLUE, "?"}, {FL_DARK_YELLOW, "!"}, {FL_BLUE, "i"}};
        const auto& look = looks[kind_ - 1];
        fl_color(look.color);
        fl_pie(x(), y(), w(), h(), 0, 360);
        fl_color(FL_WHITE);
        fl_font(FL_HELVETICA_BOLD, 20);
        fl_draw(look.mark, x(), y(), w(), h(), FL_ALIGN_CENTER, nullptr, 0);
    }

  private:
    int kind_;
};

// Return presses the focused button, as the keyboard does in a box on Windows.
class BoxButton : public Fl_Button {
  public:
    using Fl_Button::Fl_Button;
    int handle(int event) override {
        if (event == FL_KEYBOARD && Fl::focus() == this &&
            (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
            do_callback();
            return 1;
        }
        return Fl_Button::handle(event);
    }
};

class BoxWindow : public Fl_Double_Window {
  public:
    BoxWindow(const Text& text, const Text& caption, int style,
              std::shared_ptr<PendingAnswer> pending)
        : Fl_Double_Window(100, 100),
          buttons_(ButtonsFor(style)),
          text_(text),
          caption_(caption),
          pending_(std::move(pending)) {
        copy_label(ToToolkit(caption).c_str());
        const std::string message = ToToolkit(text);
        constexpr int kMargin = 16, kButtonW = 80, kButtonH = 26, kGap = 8;
        const int iconKind = (style & kIconMask) / kErrorIcon;
        const bool hasIcon = iconKind >= 1 && iconKind <= 4;
        const int textX = kMargin + (hasIcon ? 32 + kMargin : 0);

        fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
        const int limit = std::max(TextWidthLimit() - (textX - kMargin), 120);
        const auto widthOf = [](std::string_view part) {
            return static_cast<int>(fl_width(part.data(), static_cast<int>(part.size())) + 0.5);
        };
        const std::size_t lineLimit = TextLineLimit(3 * kMargin + kButtonH);
        std::vector<std::string> lines = WrapLines(message, limit, widthOf, lineLimit + 1);
        if (lines.size() > lineLimit) {
            lines.resize(lineLimit);
            lines.back() = WithEllipsis(lines.back(), limit, widthOf);
        }
        int textW = 0;
        for (const std::string& line : lines)
            textW = std::max(textW, static_cast<int>(fl_width(line.c_str()) + 0.5));
        const int textH = static_cast<int>(lines.size()) * fl_height();
        const int buttonsW = static_cast<int>(buttons_.size()) * (kButtonW + kGap) - kGap;
        const int innerW = std::max({textX - kMargin + textW, buttonsW, 160});
        const int bodyH = std::max(textH, hasIcon ? 32 : 0);
        const int width = innerW + 2 * kMargin;
        const int height = kMargin + bodyH + kMargin + kButtonH + kMargin;
        size(width, height);

        begin();
        if (hasIcon) new MessageIcon(kMargin, kMargin, iconKind);
        new MessageText(textX, kMargin + std::max(0, (bodyH - textH) / 2), textW, textH,
                        std::move(lines));
        int bx = width - kMargin - buttonsW;
        const int defaultIndex = (style & kDefaultButtonMask) / kDefaultButtonStep;
        for (std::size_t i = 0; i < buttons_.size(); ++i, bx += kButtonW + kGap) {
            auto* button = new BoxButton(bx, height - kMargin - kButtonH, kButtonW, kButtonH);
            button->copy_label(ToToolkit(buttons_[i].caption).c_str());
            button->callback(Answered,
                             reinterpret_cast<void*>(static_cast<long>(buttons_[i].answer)));
            if (static_cast<int>(i) == defaultIndex) first_ = button;
            if (i == 0 && !first_) first_ = button;
        }
        end();
        callback(Escaped, this);
    }

    int handle(int event) override {
        if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && (Fl::event_state() & FL_CTRL) &&
            (Fl::event_key() == 'c' || Fl::event_key() == FL_Insert)) {
            SetClipboardText(CopiedText());
            return 1;
        }
        return Fl_Double_Window::handle(event);
    }

    // Shows the box; its answer goes to the pending answer, and the box
    // deletes itself once it has been given. Over an owner it is modal, as
    // it is without one when blocksAll (the UI thread's own task-modal box).
    void Show(WindowHandle owner, bool blocksAll) {
        Fl_Window* ownerWindow = ShownWindow(owner);
        const bool owned = ownerWindow != nullptr;
        if (owned)
            position(ownerWindow->x() + (ownerWindow->w() - w()) / 2,
                     ownerWindow->y() + (ownerWindow->h() - h()) / 2);
        else
            position((Fl::w() - w()) / 2, (Fl::h() - h()) / 2);
        if (blocksAll || owned) set_modal();
        fl_disable_transient_for = 1;
        show();
        fl_disable_transient_for = 0;
        if (owned) XSetTransientForHint(fl_display, fl_xid(this), fl_xid(ownerWindow));
        if (first_) first_->take_focus();
    }

  private:
    // The owner when it is one of our shown windows; a stale handle gives none.
    static Fl_Window* ShownWindow(WindowHandle handle) {
        for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
            if (w == handle) return w;
        return nullptr;
    }
    void Close(int answer) {
        hide();
        pending_->Give(answer);
        Fl::delete_widget(this);
    }
    static void Answered(Fl_Widget* button, void* answer) {
        static_cast<BoxWindow*>(button->window())
            ->Close(static_cast<int>(reinterpret_cast<long>(answer)));
    }
    static void Escaped(Fl_Widget*, void* self) {
        auto* box = static_cast<BoxWindow*>(self);
        if (const int answer = EscapeAnswer(box->buttons_)) box->Close(answer);
    }

    Text CopiedText() const {
        std::vector<Text> buttons;
        for (const ButtonSpec& b : buttons_) buttons.push_back(WithoutShortcutMarks(b.caption));
        return BoxClipboardText(caption_, text_, buttons);
    }

    std::vector<ButtonSpec> buttons_;
    Text text_, caption_;
    std::shared_ptr<PendingAnswer> pending_;
    Fl_Widget* first_ = nullptr;
};

}  // namespace

int ToolkitBox(const Text& text, const Text& caption, int style, WindowHandle owner) {
    auto pending = std::make_shared<PendingAnswer>();
    const std::thread::id caller = std::this_thread::get_id();
    bool shown = false, shownByCaller = false;
    RunOnUiThread([&] {
        if (!ToolkitAvailable()) return;
        // The toolkit's thread raising a task-modal box keeps its own windows
        // from input, as the system does with the calling thread's windows.
        shownByCaller = std::this_thread::get_id() == caller;
        auto* box = new BoxWindow(text, caption, style, pending);
        box->Show(owner, shownByCaller && (style & kTaskModal));
        shown = true;
    });
    if (!shown) return 0;
    if (!shownByCaller) return pending->Wait();
    while (!pending->Given()) Fl::wait();
    return pending->Wait();
}

}  // namespace lunvexa
