// Control access from any thread: each access runs on the UI thread and is
// complete when the call returns. The values the program stores beside the
// widgets (the progress position beyond the bar's range, the timer's period)
// are kept here.
#include "app/controls.h"

#include <algorithm>
#include <atomic>

#include "app/control_layout.h"
#include "app/window_internals.h"
#include "app/window_toolkit.h"
#include "foundation/ui_thread.h"

namespace lunvexa {
namespace {

std::atomic<int> storedPosition{0};
int timerPeriod = 0;  // UI thread only

}  // namespace

void ResetControlState() {
    storedPosition = 0;
    timerPeriod = 0;
}

Text ControlText(Control c) {
    Text text;
    RunOnUiThread([&] { text = ReadWidgetText(c); });
    return text;
}

void SetControlText(Control c, const Text& text) {
    RunOnUiThread([&] { WriteWidgetText(c, text); });
}

void SetButtonCaption(Control button, const Text& caption) { SetControlText(button, caption); }

void SetControlDisabled(Control button, bool disabled) {
    RunOnUiThread([&] { EnableWidget(button, !disabled); });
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

int ProgressPosition(Control bar) {
    return bar == Control::UpdateProgressBar ? storedPosition.load() : 0;
}

void SetProgressPosition(Control bar, int position) {
    if (bar != Control::UpdateProgressBar) return;
    position = std::clamp(position, 0, kProgressStoredMaximum);
    RunOnUiThread([&] {
        storedPosition = position;
        ShowWidgetProgress(bar, std::min(position, kProgressMaximum));
    });
}

int ProgressMaximum(Control bar) {
    int maximum = 0;
    RunOnUiThread([&] { maximum = WidgetProgressMaximum(bar); });
    return maximum;
}

}  // namespace lunvexa
