// Window facts as Win32 holds them.
#include <windows.h>
// After windows.h, whose types it uses.
#include <commctrl.h>

#include <algorithm>
#include <vector>

#include "app/window_internals.h"
#include "testing/window_probe.h"
#include "toolkit/toolkit_text.h"
#include "toolkit/unique_ui_handle.h"

namespace lunvexa::probe {
namespace {

// A COLORREF packs red, green and blue bytes; the macros take each out.
Rgb ColourOf(COLORREF c) {
    return {static_cast<std::uint8_t>(GetRValue(c)), static_cast<std::uint8_t>(GetGValue(c)),
            static_cast<std::uint8_t>(GetBValue(c))};
}

// Names longer than 63 characters come back cut short, which the class compares here never reach.
std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

Text TextOf(HWND window) {
    // One more character for the terminator; the resize then keeps only what was copied.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return FromToolkit(text);
}

// Asks the parent for the control's colours as it paints it.
void ReadColours(HWND control, UINT message, ControlFacts& facts) {
    // The parent's WM_CTLCOLOR handler sets its colours on this memory DC, so they can be read
    // back without painting anything.
    const UniqueMemoryDc memoryDc(CreateCompatibleDC(nullptr));
    const HDC dc = memoryDc.get();
    const LRESULT brush = SendMessageW(GetParent(control), message, reinterpret_cast<WPARAM>(dc),
                                       reinterpret_cast<LPARAM>(control));
    facts.textColor = ColourOf(GetTextColor(dc));
    facts.backColor = ColourOf(GetBkColor(dc));
    // A hollow brush with transparent text background means the control paints nothing behind its
    // text.
    const bool hollow = reinterpret_cast<HGDIOBJ>(brush) == GetStockObject(NULL_BRUSH) &&
                        GetBkMode(dc) == TRANSPARENT;
    // Only when the control is also WS_EX_TRANSPARENT, painted after its siblings, does what lies
    // below show through.
    const bool paintedAfterBelow = GetWindowLongW(control, GWL_EXSTYLE) & WS_EX_TRANSPARENT;
    facts.ownBackground = !(hollow && paintedAfterBelow);
}

// Only visible Button children count, sorted by left screen edge so index 0 is leftmost.
std::vector<HWND> Buttons(HWND box) {
    std::vector<HWND> buttons;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM list) -> BOOL {
            if (ClassOf(child) == L"Button" && IsWindowVisible(child))
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&buttons));
    std::sort(buttons.begin(), buttons.end(), [](HWND a, HWND b) {
        RECT ra, rb;
        GetWindowRect(a, &ra);
        GetWindowRect(b, &rb);
        return ra.left < rb.left;
    });
    return buttons;
}

// Shared by RunUiUntil and the timer callback, which has no user data argument.
const std::function<bool()>* currentStep = nullptr;
bool stepDone = false;

// A thread timer without a window fires from any message loop of the thread, a modal box's
// included.
void CALLBACK StepOnUi(HWND, UINT, UINT_PTR, DWORD) {
    if (currentStep && !stepDone && (*currentStep)()) stepDone = true;
}

}  // namespace

WindowFacts ProbeWindow(WindowHandle handle) {
    WindowFacts facts;
    HWND window = static_cast<HWND>(handle);
    if (!window || !IsWindow(window)) return facts;
    RECT frame, client;
    GetWindowRect(window, &frame);
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    facts.frame = {frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top};
    // GetClientRect's origin is always 0,0, so right and bottom are the width and height.
    facts.client = {origin.x, origin.y, client.right, client.bottom};
    facts.screenWidth = GetSystemMetrics(SM_CXSCREEN);
    facts.screenHeight = GetSystemMetrics(SM_CYSCREEN);
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    facts.resizable = style & WS_THICKFRAME;
    facts.maximizable = style & WS_MAXIMIZEBOX;
    facts.minimizable = style & WS_MINIMIZEBOX;
    facts.caption = TextOf(window);
    return facts;
}

ControlFacts ProbeControl(Control c) {
    ControlFacts facts;
    HWND control = static_cast<HWND>(ControlHandle(c));
    if (!control) return facts;
    facts.exists = true;
    RECT r;
    GetWindowRect(control, &r);
    // The two points of the RECT are mapped from screen to parent client coordinates.
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    facts.rect = {r.left, r.top, r.right - r.left, r.bottom - r.top};
    facts.text = TextOf(control);
    facts.visible = IsWindowVisible(control);
    facts.enabled = IsWindowEnabled(control);
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    const LONG exStyle = GetWindowLongW(control, GWL_EXSTYLE);
    facts.tabStop = style & WS_TABSTOP;
    facts.sunken = exStyle & WS_EX_CLIENTEDGE;
    const std::wstring className = ClassOf(control);
    if (lstrcmpiW(className.c_str(), L"Edit") == 0) {
        facts.multiline = style & ES_MULTILINE;
        // A multiline edit wraps only without horizontal auto-scroll and without a horizontal
        // scroll bar.
        facts.wraps = facts.multiline && !(style & ES_AUTOHSCROLL) && !(style & WS_HSCROLL);
        facts.verticalScrollBar = style & WS_VSCROLL;
        if (facts.multiline)
            facts.shownLines = static_cast<int>(SendMessageW(control, EM_GETLINECOUNT, 0, 0));
        ReadColours(control, WM_CTLCOLOREDIT, facts);
    } else if (lstrcmpiW(className.c_str(), L"Static") == 0) {
        ReadColours(control, WM_CTLCOLORSTATIC, facts);
    }
    return facts;
}

Rgb FaceColour() { return ColourOf(GetSysColor(COLOR_BTNFACE)); }

int ShownProgress(Control bar) {
    HWND control = static_cast<HWND>(ControlHandle(bar));
    return control ? static_cast<int>(SendMessageW(control, PBM_GETPOS, 0, 0)) : -1;
}

bool RunUiUntil(const std::function<bool()>& step, int timeoutMs) {
    currentStep = &step;
    stepDone = false;
    // With no window, SetTimer returns the id KillTimer needs; it ticks every 5 ms.
    const UINT_PTR timer = SetTimer(nullptr, 0, 5, StepOnUi);
    const std::uint32_t start = UptimeMs();
    while (!stepDone && UptimeMs() - start < static_cast<std::uint32_t>(timeoutMs)) {
        ProcessEvents();
        SleepMs(2);
    }
    KillTimer(nullptr, timer);
    // Cleared so a tick still queued does nothing.
    currentStep = nullptr;
    return stepDone;
}

WindowHandle FindBox(const Text& caption) {
    struct Search {
        std::wstring caption;
        HWND found = nullptr;
    } search{ToToolkit(caption)};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (process != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
            wchar_t title[256] = {};
            GetWindowTextW(window, title, 256);
            // #32770 is the dialog class message boxes use; the title must match in full.
            if (ClassOf(window) != L"#32770" || s->caption != title) return TRUE;
            s->found = window;
            // FALSE ends the enumeration at the first match.
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

WindowHandle BoxOwner(WindowHandle box) { return GetWindow(static_cast<HWND>(box), GW_OWNER); }

int BoxButtonCount(WindowHandle box) {
    return static_cast<int>(Buttons(static_cast<HWND>(box)).size());
}

void PressBoxButton(WindowHandle box, int index) {
    auto buttons = Buttons(static_cast<HWND>(box));
    if (index < 0 || index >= static_cast<int>(buttons.size())) return;
    // Posted, not sent, so this returns at once and the box's own modal loop handles the click
    // notification.
    PostMessageW(static_cast<HWND>(box), WM_COMMAND,
                 MAKEWPARAM(GetDlgCtrlID(buttons[index]), BN_CLICKED),
                 reinterpret_cast<LPARAM>(buttons[index]));
}

Text ReadClipboard() {
    // OpenClipboard fails while another window holds the clipboard, so it is retried up to 100
    // times, 10 ms apart, about one second.
    for (int attempt = 0; attempt < 100; ++attempt, SleepMs(10)) {
        if (!OpenClipboard(nullptr)) continue;
        Text text;
        // CF_TEXT has the system convert to the ANSI code page, the bytes another program reads.
        if (HANDLE data = GetClipboardData(CF_TEXT)) {
            if (auto* bytes = static_cast<const char*>(GlobalLock(data))) {
                text = bytes;
                GlobalUnlock(data);
            }
        }
        CloseClipboard();
        return text;
    }
    // Empty when the clipboard could not be opened in time.
    return {};
}

}  // namespace lunvexa::probe
