// MainWindow on Win32. The window's own keyboard handling (Escape, Tab,
// Return) sits in a hook that every loop of the UI thread applies, so that
// it also works while a handler waits and processes events.
#include <windows.h>
#include <commctrl.h>

#include <array>
#include <atomic>

#include "app/control_layout.h"
#include "app/main_window.h"
#include "app/window_internals.h"
#include "foundation/toolkit_text.h"
#include "foundation/ui_thread.h"

namespace lunvexa {

struct MainWindow::Parts {
    WindowEvents events;
    HWND window = nullptr;
    std::array<HWND, 12> controls{};
};

namespace {

constexpr wchar_t kClassName[] = L"LunvexaMainWindow";
constexpr UINT_PTR kTimerId = 1;
constexpr int kFirstControlId = 1001;  // clear of IDOK and IDCANCEL
constexpr int kIconResource = 1;

MainWindow::Parts* openParts = nullptr;  // UI thread only
std::atomic<void*> openWindow{nullptr};

void Raise(const std::function<void()>& handler) {
    if (handler) handler();
}

HWND ControlWindow(const MainWindow::Parts& parts, Control c) {
    return parts.controls[ControlIndex(c)];
}

bool IsMultilineEdit(HWND window) {
    wchar_t name[8] = {};
    GetClassNameW(window, name, 8);
    return lstrcmpiW(name, L"EDIT") == 0 && (GetWindowLongW(window, GWL_STYLE) & ES_MULTILINE);
}

bool KeyHook(const MSG& msg) {
    if (!openParts || !openParts->window || msg.message != WM_KEYDOWN) return false;
    HWND main = openParts->window;
    if (msg.hwnd != main && !IsChild(main, msg.hwnd)) return false;
    switch (msg.wParam) {
        case VK_ESCAPE:
            PostMessageW(main, WM_CLOSE, 0, 0);
            return true;
        case VK_TAB: {
            HWND focus = GetFocus();
            if (focus && !IsChild(main, focus)) focus = nullptr;
            HWND next = GetNextDlgTabItem(main, focus, GetKeyState(VK_SHIFT) < 0);
            if (next) {
                SetFocus(next);
                wchar_t name[8] = {};
                GetClassNameW(next, name, 8);
                if (lstrcmpiW(name, L"EDIT") == 0) SendMessageW(next, EM_SETSEL, 0, -1);
            }
            return true;
        }
        case VK_RETURN:
            return !IsMultilineEdit(msg.hwnd);  // nothing happens elsewhere
        default:
            return false;
    }
}

LRESULT ControlColours(const MainWindow::Parts& parts, HWND child, HDC dc) {
    if (child == ControlWindow(parts, Control::UpdateStatusText)) {
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    }
    if (child == ControlWindow(parts, Control::UpdateNoteBox)) {
        SetTextColor(dc, RGB(kRed.r, kRed.g, kRed.b));
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    if (child == ControlWindow(parts, Control::ShareAddressBox) ||
        child == ControlWindow(parts, Control::RealAddressBox)) {
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkColor(dc, RGB(255, 255, 255));
        return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    }
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

void Clicked(const MainWindow::Parts& parts, int id) {
    const int index = id - kFirstControlId;
    if (index < 0 || index >= static_cast<int>(kControlDesigns.size())) return;
    switch (kControlDesigns[index].control) {
        case Control::UpdateButton: Raise(parts.events.updateClicked); break;
        case Control::ResolveButton: Raise(parts.events.resolveClicked); break;
        case Control::CopyButton: Raise(parts.events.copyClicked); break;
        default: break;
    }
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* parts = reinterpret_cast<MainWindow::Parts*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!parts) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED) Clicked(*parts, LOWORD(wParam));
            return 0;
        case WM_TIMER:
            if (wParam == kTimerId) Raise(parts->events.timerTick);
            return 0;
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORSTATIC:
            return ControlColours(*parts, reinterpret_cast<HWND>(lParam),
                                  reinterpret_cast<HDC>(wParam));
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            KillTimer(window, kTimerId);
            parts->window = nullptr;
            parts->controls = {};
            if (openParts == parts) openWindow = nullptr;
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

bool RegisterWindowClass(HINSTANCE instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    if (GetClassInfoExW(instance, kClassName, &windowClass)) return true;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    windowClass.hIcon = static_cast<HICON>(LoadImageW(
        instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    windowClass.hIconSm = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    return RegisterClassExW(&windowClass) != 0;
}

HWND MakeControl(const ControlDesign& d, int index, HWND parent, HINSTANCE instance, HFONT font) {
    const wchar_t* className = nullptr;
    DWORD style = WS_CHILD | WS_VISIBLE | (d.tabStop ? WS_TABSTOP : 0);
    DWORD exStyle = 0;
    switch (d.kind) {
        case ControlKind::EditBox:
            className = L"EDIT";
            exStyle = WS_EX_CLIENTEDGE;
            style |= ES_LEFT | (d.multiline ? ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL
                                            : ES_AUTOHSCROLL);
            if (d.verticalScrollBar) style |= WS_VSCROLL;
            break;
        case ControlKind::Label:
            className = L"STATIC";
            style |= SS_LEFT;
            break;
        case ControlKind::TransLabel:
            className = L"STATIC";
            style |= SS_LEFT;
            exStyle = WS_EX_TRANSPARENT;  // painted after the bar below it
            break;
        case ControlKind::Button:
            className = L"BUTTON";
            style |= BS_PUSHBUTTON | BS_CENTER | BS_VCENTER;
            break;
        case ControlKind::ProcessBar:
            className = PROGRESS_CLASSW;
            style |= PBS_SMOOTH | WS_BORDER;
            break;
        case ControlKind::Timer:
            return nullptr;
    }
    HWND control = CreateWindowExW(
        exStyle, className, ToToolkit(d.text).c_str(), style, d.left, d.top, d.width, d.height,
        parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + index)), instance,
        nullptr);
    if (!control) return nullptr;
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (d.kind == ControlKind::EditBox) SendMessageW(control, EM_SETLIMITTEXT, 0, 0);
    if (d.kind == ControlKind::ProcessBar) {
        SendMessageW(control, PBM_SETRANGE32, 0, kProgressMaximum);
        SendMessageW(control, PBM_SETPOS, 0, 0);
    }
    return control;
}

}  // namespace

MainWindow::MainWindow(WindowEvents events) : parts_(std::make_unique<Parts>()) {
    parts_->events = std::move(events);
}

MainWindow::~MainWindow() {
    if (parts_->window) {
        DestroyWindow(parts_->window);
        // Closed by its owner, not by the user: no loop is waiting for the quit request.
        MSG quit;
        PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    }
    if (openParts == parts_.get()) {
        openParts = nullptr;
        openWindow = nullptr;
        SetMessageHook(nullptr);
    }
}

bool MainWindow::Open() {
    SetUiThread();
    if (parts_->window) return false;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    INITCOMMONCONTROLSEX common{sizeof common, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&common);
    if (!RegisterWindowClass(instance)) return false;

    const int left = (GetSystemMetrics(SM_CXSCREEN) - kWindowWidth) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - kWindowHeight) / 2;
    HWND window = CreateWindowExW(WS_EX_CONTROLPARENT, kClassName, ToToolkit(kWindowCaption).c_str(),
                                  WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, left,
                                  top, kWindowWidth, kWindowHeight, nullptr, nullptr, instance,
                                  parts_.get());
    if (!window) return false;
    parts_->window = window;
    HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    for (std::size_t i = 0; i < kControlDesigns.size(); ++i) {
        const ControlDesign& d = kControlDesigns[i];
        parts_->controls[ControlIndex(d.control)] =
            MakeControl(d, static_cast<int>(i), window, instance, font);
    }

    openParts = parts_.get();
    ResetControlState();
    SetMessageHook(KeyHook);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    SetFocus(ControlWindow(*parts_, Control::RealAddressBox));
    openWindow = window;
    Raise(parts_->events.created);
    return true;
}

bool MainWindow::IsOpen() const { return parts_->window && IsWindow(parts_->window); }

WindowHandle MainWindow::Handle() const { return parts_->window; }

void MainWindow::RunUntilClosed() {
    MSG msg;
    while (IsOpen() && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchUiMessage(msg);
}

WindowHandle MainWindowHandle() { return openWindow.load(); }

void* ControlHandle(Control c) { return openParts ? ControlWindow(*openParts, c) : nullptr; }

void RunWindowTimer(int ms) {
    if (!openParts || !openParts->window) return;
    if (ms > 0)
        SetTimer(openParts->window, kTimerId, static_cast<UINT>(ms), nullptr);
    else
        KillTimer(openParts->window, kTimerId);
}

}  // namespace lunvexa
