// Control access on FLTK: every access runs on the UI thread and is complete
// when the call returns.
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Progress.H>

#include <algorithm>
#include <atomic>

#include "app/control_layout.h"
#include "app/controls.h"
#include "app/line_breaks.h"
#include "app/plain_label_fltk.h"
#include "app/window_internals.h"
#include "app/wrapping_edit_fltk.h"
#include "foundation/toolkit_text.h"
#include "foundation/ui_thread.h"

namespace lunvexa {
namespace {

std::atomic<int> storedPosition{0};
int timerPeriod = 0;  // UI thread only

template <typename Widget>
Widget* Find(Control c) {
    return dynamic_cast<Widget*>(static_cast<Fl_Widget*>(ControlHandle(c)));
}

}  // namespace

void ResetControlState() {
    storedPosition = 0;
    timerPeriod = 0;
}

Text ControlText(Control c) {
    Text text;
    RunOnUiThread([&] {
        if (auto* lines = Find<WrappingEditBox>(c))
            text = FromToolkit(LfToCrLf(lines->Value()));
        else if (auto* box = Find<Fl_Input>(c))
            text = FromToolkit(box->value());
        else if (auto* label = Find<PlainLabel>(c))
            text = FromToolkit(label->Text());
        else if (auto* button = Find<Fl_Button>(c))
            text = FromToolkit(button->label() ? button->label() : "");
    });
    return text;
}

void SetControlText(Control c, const Text& text) {
    RunOnUiThread([&] {
        if (auto* lines = Find<WrappingEditBox>(c)) {
            lines->SetValue(CrLfToLf(ToToolkit(text)));
        } else if (auto* box = Find<Fl_Input>(c)) {
            box->value(ToToolkit(text).c_str());
        } else if (auto* label = Find<PlainLabel>(c)) {
            label->SetText(ToToolkit(text));
        } else if (auto* button = Find<Fl_Button>(c)) {
            button->copy_label(ToToolkit(text).c_str());
        }
    });
}

void SetButtonCaption(Control button, const Text& caption) { SetControlText(button, caption); }

void SetControlDisabled(Control button, bool disabled) {
    RunOnUiThread([&] {
        if (auto* widget = static_cast<Fl_Widget*>(ControlHandle(button)))
            disabled ? widget->deactivate() : widget->activate();
    });
}

void SetTimerPeriod(Control timer, int ms) {
    if (timer != Control::UpdateTimer) return;
    ms = std::max(ms, 0);
    RunOnUiThread([&] {
        if (ms == timerPeriod) return;
        timerPeriod = ms;
        RunWindowTimer(ms);
    });
}

int ProgressPosition(Control bar) { return bar == Control::UpdateProgressBar ? storedPosition.load() : 0; }

void SetProgressPosition(Control bar, int position) {
    if (bar != Control::UpdateProgressBar) return;
    position = std::clamp(position, 0, kProgressStoredMaximum);
    RunOnUiThread([&] {
        storedPosition = position;
        if (auto* progress = Find<Fl_Progress>(bar))
            progress->value(static_cast<float>(std::min(position, kProgressMaximum)));
    });
}

int ProgressMaximum(Control bar) {
    int maximum = 0;
    RunOnUiThread([&] {
        if (auto* progress = Find<Fl_Progress>(bar)) maximum = static_cast<int>(progress->maximum());
    });
    return maximum;
}

}  // namespace lunvexa
