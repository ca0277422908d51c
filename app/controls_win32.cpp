// The controls' widgets on Win32.
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "app/control_layout.h"
#include "app/window_internals.h"
#include "app/window_toolkit.h"
#include "toolkit/toolkit_text.h"

namespace lunvexa {
namespace {

// Control handles are the HWNDs themselves; a null handle turns each function below into a no-op
// or an empty result.
HWND Find(Control c) { return static_cast<HWND>(ControlHandle(c)); }

// A label without a background: what lies below is painted again first.
void RepaintBelow(HWND control) {
    HWND parent = GetParent(control);
    RECT area;
    GetWindowRect(control, &area);
    // Maps the rectangle's two points from screen coordinates into the parent's client
    // coordinates.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&area), 2);
    // Erasing the parent there and redrawing every child over it clears the old text before the
    // label draws its new one.
    RedrawWindow(parent, &area, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

}  // namespace

Text ReadWidgetText(Control c) {
    HWND control = Find(c);
    if (!control) return {};
    // One more character leaves room for the terminator; the string is then cut to the count
    // GetWindowTextW actually copied.
    std::wstring value(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    value.resize(static_cast<std::size_t>(
        GetWindowTextW(control, value.data(), static_cast<int>(value.size()))));
    return FromToolkit(value);
}

void WriteWidgetText(Control c, const Text& text) {
    HWND control = Find(c);
    if (!control) return;
    SetWindowTextW(control, ToToolkit(text).c_str());
    // Only transparent labels need the area below them repainted.
    if (DesignOf(c).kind == ControlKind::TransLabel) RepaintBelow(control);
}

void EnableWidget(Control c, bool enabled) {
    if (HWND control = Find(c)) EnableWindow(control, enabled);
}

void ShowWidgetProgress(Control bar, int position) {
    if (HWND control = Find(bar))
        SendMessageW(control, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

int WidgetProgressMaximum(Control bar) {
    HWND control = Find(bar);
    // PBM_GETRANGE with FALSE returns the range's upper limit.
    return control ? static_cast<int>(SendMessageW(control, PBM_GETRANGE, FALSE, 0)) : 0;
}

}  // namespace lunvexa
