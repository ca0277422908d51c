// Control access on Win32: every access runs on the UI thread and is complete
// when the call returns.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>

#include "app/control_layout.h"
#include "app/controls.h"
#include "app/window_internals.h"
#include "foundation/toolkit_text.h"
#include "foundation/ui_thread.h"

namespace lunvexa {
namespace {

std::atomic<int> storedPosition{0};
int timerPeriod = 0;  // UI thread only

HWND Find(Control c) { return static_cast<HWND>(ControlHandle(c)); }

// A label without a background: what lies below is painted again first.
void RepaintBelow(HWND control) {
    HWND parent = GetParent(control);
    RECT area;
    GetWindowRect(control, &area);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&area), 2);
    RedrawWindow(parent, &area, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

}  // namespace

void ResetControlState() {
    storedPosition = 0;
    timerPeriod = 0;
}

Text ControlText(Control c) {
    Text text;
    RunOnUiThread([&] {
        HWND control = Find(c);
        if (!control) return;
        std::wstring value(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
        value.resize(static_cast<std::size_t>(
            GetWindowTextW(control, value.data(), static_cast<int>(value.size()))));
        text = FromToolkit(value);
    });
    return text;
}

void SetControlText(Control c, const Text& text) {
    RunOnUiThread([&] {
        HWND control = Find(c);
        if (!control) return;
        SetWindowTextW(control, ToToolkit(text).c_str());
        if (DesignOf(c).kind == ControlKind::TransLabel) RepaintBelow(control);
    });
}

void SetButtonCaption(Control button, const Text& caption) { SetControlText(button, caption); }

void SetControlDisabled(Control button, bool disabled) {
    RunOnUiThread([&] {
        if (HWND control = Find(button)) EnableWindow(control, !disabled);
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
        if (HWND control = Find(bar))
            SendMessageW(control, PBM_SETPOS, static_cast<WPARAM>(std::min(position, kProgressMaximum)), 0);
    });
}

int ProgressMaximum(Control bar) {
    int maximum = 0;
    RunOnUiThread([&] {
        if (HWND control = Find(bar))
            maximum = static_cast<int>(SendMessageW(control, PBM_GETRANGE, FALSE, 0));
    });
    return maximum;
}

}  // namespace lunvexa
