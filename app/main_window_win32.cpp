// The main window's widgets on Win32. The window's own keyboard handling
// (Escape, Tab, Return) sits in a hook that every loop of the UI thread
// applies, so that it also works while a handler waits and processes events.
#include <windows.h>
#include <commctrl.h>

#include <array>
#include <optional>
#include <string>

#include "app/control_layout.h"
#include "app/login_dialog.h"
#include "app/main_window.h"
#include "app/window_class.h"
#include "app/window_toolkit.h"
#include "foundation/ui_thread.h"
#include "toolkit/services.h"
#include "toolkit/toolkit_text.h"
#include "toolkit/unique_ui_handle.h"

namespace lunvexa {
namespace {

constexpr wchar_t kClassName[] = L"LunvexaMainWindow";
// The only timer; WM_TIMER messages with another id are ignored.
constexpr UINT_PTR kTimerId = 1;
// A control's id is this base plus its position in kControlDesigns: the third design (index 2)
// gets 1003, and Clicked subtracts the base to find it again.
constexpr int kFirstControlId = 1001;  // clear of IDOK and IDCANCEL
constexpr int kIconResource = 1;
// The item of the system menu and the context menu; a system command's low
// four bits are the system's own.
constexpr UINT kSignInCommand = 0x0010;

// An 8-unit buffer holds "EDIT"; a longer class name is cut to 7 units and cannot compare equal to
// it.
bool IsMultilineEdit(HWND window) {
    wchar_t name[8] = {};
    GetClassNameW(window, name, 8);
    return lstrcmpiW(name, L"EDIT") == 0 && (GetWindowLongW(window, GWL_STYLE) & ES_MULTILINE);
}

// Returns 0 for a control with no design.
int ControlId(Control c) {
    for (std::size_t i = 0; i < kControlDesigns.size(); ++i)
        if (kControlDesigns[i].control == c) return kFirstControlId + static_cast<int>(i);
    return 0;
}

// Acts only on key-downs aimed at the open main window or one of its children, and returns true
// for the keys it takes.
bool KeyHook(const MSG& msg) {
    HWND main = static_cast<HWND>(MainWindowHandle());
    if (!main || msg.message != WM_KEYDOWN) return false;
    if (msg.hwnd != main && !IsChild(main, msg.hwnd)) return false;
    switch (msg.wParam) {
        case VK_ESCAPE:
            PostMessageW(main, WM_CLOSE, 0, 0);
            return true;
        // A focus outside the window counts as none, so the search starts from the first tab stop;
        // Shift held steps backwards, and an edit box reached by Tab gets all its text selected.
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
        case VK_RETURN: {
            // In the one field users type into, Return presses the resolve
            // button, as long as that button could be pressed.
            if (msg.hwnd == GetDlgItem(main, ControlId(Control::ShareAddressBox))) {
                // The click is posted, not sent, so WindowProc handles it later from the loop,
                // after this hook has returned.
                const int id = ControlId(Control::ResolveButton);
                HWND button = GetDlgItem(main, id);
                if (button && IsWindowEnabled(button))
                    PostMessageW(main, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                                 reinterpret_cast<LPARAM>(button));
                return true;
            }
            // A multi-line edit keeps Return so it can insert a line break (it has ES_WANTRETURN);
            // on any other control the key is swallowed.
            return !IsMultilineEdit(msg.hwnd);  // nothing happens elsewhere
        }
        default:
            return false;
    }
}

// The clipboard for the length of one read; its data stays the clipboard's.
struct ClipboardReading {
    // False when the clipboard could not be opened, for example while another window holds it;
    // only then is it left unclosed.
    bool open;
    explicit ClipboardReading(HWND owner) : open(OpenClipboard(owner) != FALSE) {}
    ~ClipboardReading() {
        if (open) CloseClipboard();
    }
    ClipboardReading(const ClipboardReading&) = delete;
    ClipboardReading& operator=(const ClipboardReading&) = delete;
};

// Locks a clipboard memory block for reading and unlocks it at scope end; text stays null when
// there is no block or the lock fails.
struct GlobalLocking {
    HGLOBAL memory;
    const wchar_t* text;
    explicit GlobalLocking(HGLOBAL m)
        : memory(m), text(m ? static_cast<const wchar_t*>(GlobalLock(m)) : nullptr) {}
    ~GlobalLocking() {
        if (text) GlobalUnlock(memory);
    }
    GlobalLocking(const GlobalLocking&) = delete;
    GlobalLocking& operator=(const GlobalLocking&) = delete;
};

// At most 65536 UTF-16 units are read from a paste.
constexpr std::size_t kPasteLimit = 1u << 16;

// Nullopt when the clipboard cannot be opened or holds no Unicode text. The length stops at the
// first NUL, at the block's size in wchar_t, or at kPasteLimit, so a block without a terminator is
// not read past its end.
std::optional<std::wstring> ClipboardUnicodeText(HWND owner) {
    ClipboardReading clipboard(owner);
    if (!clipboard.open) return std::nullopt;
    const HANDLE data = GetClipboardData(CF_UNICODETEXT);
    GlobalLocking locked(static_cast<HGLOBAL>(data));
    if (!locked.text) return std::nullopt;
    const std::size_t units = GlobalSize(locked.memory) / sizeof(wchar_t);
    std::size_t length = 0;
    while (length < units && length < kPasteLimit && locked.text[length] != L'\0') ++length;
    return std::wstring(locked.text, length);
}

// A one-line box keeps only the first line of a pasted text; a share message
// copied with its code on a line of its own would lose the code. Its line
// breaks become blanks instead.
LRESULT CALLBACK OneLinePaste(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                              DWORD_PTR) {
    // Only pastes that contain a line break are rebuilt; any other paste, and every other message,
    // goes to the edit's own handling.
    if (message == WM_PASTE) {
        std::optional<std::wstring> text = ClipboardUnicodeText(edit);
        if (text && text->find_first_of(L"\r\n") != std::wstring::npos) {
            // Each run of breaks becomes one blank: "abc\r\n123" gives "abc 123", "abc \n1" gives
            // "abc 1", and a leading break gives a leading blank.
            std::wstring joined;
            for (const wchar_t c : *text) {
                if (c != L'\r' && c != L'\n')
                    joined += c;
                else if (joined.empty() || joined.back() != L' ')
                    joined += L' ';
            }
            // TRUE makes the replacement undoable; it replaces the current selection as a normal
            // paste would.
            SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(joined.c_str()));
            return 0;
        }
    }
    return DefSubclassProc(edit, message, wParam, lParam);
}

bool RegisterMainWindowClass(HINSTANCE instance, WNDPROC windowProc) {
    // The icons are loaded with LR_SHARED, so the system owns them and they are never destroyed
    // here: the large one at default size, the small one at the system's small-icon size.
    const auto icon = [instance](int width, int height, UINT flags) {
        return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                             width, height, flags | LR_SHARED));
    };
    return RegisterWindowClassOnce(
        instance, {kClassName, windowProc, icon(0, 0, LR_DEFAULTSIZE),
                   icon(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0)});
}

// The index gives the child's control id. A Timer design makes no window, and its slot stays null.
HWND MakeControl(const ControlDesign& d, int index, HWND parent, HINSTANCE instance, HFONT font) {
    const wchar_t* className = nullptr;
    // WS_TABSTOP marks the controls that KeyHook's Tab handling steps through.
    DWORD style = WS_CHILD | WS_VISIBLE | (d.tabStop ? WS_TABSTOP : 0);
    DWORD exStyle = 0;
    switch (d.kind) {
        case ControlKind::EditBox:
            className = L"EDIT";
            exStyle = WS_EX_CLIENTEDGE;
            style |= ES_LEFT |
                     (d.multiline ? ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL : ES_AUTOHSCROLL);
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
    // A limit of 0 raises the edit's text limit to its maximum instead of the small default.
    if (d.kind == ControlKind::EditBox) SendMessageW(control, EM_SETLIMITTEXT, 0, 0);
    if (d.kind == ControlKind::EditBox && !d.multiline)
        SetWindowSubclass(control, OneLinePaste, 1, 0);
    if (d.kind == ControlKind::ProcessBar) {
        // The bar's range is 0 to kProgressMaximum and it starts empty.
        SendMessageW(control, PBM_SETRANGE32, 0, kProgressMaximum);
        SendMessageW(control, PBM_SETPOS, 0, 0);
    }
    return control;
}

class Win32Window final : public ToolkitWindow {
  public:
    explicit Win32Window(WindowListener& listener) : listener_(listener) {}

    ~Win32Window() override {
        if (window_) {
            DestroyWindow(window_);
            // Closed by its owner, not by the user: no loop is waiting for the quit request.
            MSG quit;
            PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
        }
        // The hook is removed only if Show installed it.
        if (hooked_) SetMessageHook(nullptr);
    }

    bool Create() override {
        // A second Create on the same object fails while the first window exists.
        if (window_) return false;
        HINSTANCE instance = GetModuleHandleW(nullptr);
        // The progress bar class must be registered before any control is made.
        INITCOMMONCONTROLSEX common{sizeof common, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&common);
        if (!RegisterMainWindowClass(instance, WindowProc)) return false;

        // The outer window is centred: a 600-pixel-wide window on a 1920-pixel screen gets left =
        // 660.
        const int left = (GetSystemMetrics(SM_CXSCREEN) - kWindowWidth) / 2;
        const int top = (GetSystemMetrics(SM_CYSCREEN) - kWindowHeight) / 2;
        // this travels as the creation parameter for WindowProc to store at WM_NCCREATE; without a
        // sizing frame or maximize box the window keeps its size.
        HWND window =
            CreateWindowExW(WS_EX_CONTROLPARENT, kClassName, ToToolkit(kWindowCaption).c_str(),
                            WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, left, top,
                            kWindowWidth, kWindowHeight, nullptr, nullptr, instance, this);
        if (!window) return false;
        // window_ is set before the controls are made. A control that fails leaves a null slot,
        // and Create still succeeds.
        window_ = window;
        // FALSE gives the window its own copy of the system menu, so the appended item affects
        // only this window.
        if (HMENU systemMenu = GetSystemMenu(window, FALSE)) {  // the window's own
            AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
            AppendMenuW(systemMenu, MF_STRING, kSignInCommand, ToToolkit(kSignInMenuItem).c_str());
        }
        // A stock font, shared by all controls and never deleted.
        HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
        for (std::size_t i = 0; i < kControlDesigns.size(); ++i) {
            const ControlDesign& d = kControlDesigns[i];
            // The slot comes from ControlIndex, while the id comes from the design's position i.
            controls_[ControlIndex(d.control)] =
                MakeControl(d, static_cast<int>(i), window, instance, font);
        }
        return true;
    }

    void Show() override {
        // The hook is installed before the window shows, so keys work from the first message; the
        // focus then starts in the real address box.
        SetMessageHook(KeyHook);
        hooked_ = true;
        ShowWindow(window_, SW_SHOW);
        UpdateWindow(window_);
        SetFocus(ControlWindow(Control::RealAddressBox));
    }

    // window_ is cleared on WM_DESTROY, and IsWindow also guards against a handle that has gone
    // stale.
    bool IsOpen() const override { return window_ && IsWindow(window_); }

    WindowHandle Handle() const override { return window_; }

    void RunUntilClosed() override {
        MSG msg;
        while (IsOpen() && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchUiMessage(msg);
    }

    void* Widget(Control c) const override { return ControlWindow(c); }

    void RunTimer(int ms) override {
        if (!window_) return;
        // SetTimer with the same id replaces a running timer's period; ms of 0 or less stops it.
        if (ms > 0)
            SetTimer(window_, kTimerId, static_cast<UINT>(ms), nullptr);
        else
            KillTimer(window_, kTimerId);
    }

  private:
    HWND ControlWindow(Control c) const { return controls_[ControlIndex(c)]; }

    // The status text is drawn transparent with a null brush so the bar beneath shows through; the
    // note box is red on the button face; the two address boxes are black on white; everything
    // else uses the system button colours.
    LRESULT ControlColours(HWND child, HDC dc) const {
        if (child == ControlWindow(Control::UpdateStatusText)) {
            SetBkMode(dc, TRANSPARENT);
            return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
        }
        if (child == ControlWindow(Control::UpdateNoteBox)) {
            SetTextColor(dc, RGB(kRed.r, kRed.g, kRed.b));
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
        if (child == ControlWindow(Control::ShareAddressBox) ||
            child == ControlWindow(Control::RealAddressBox)) {
            SetTextColor(dc, RGB(0, 0, 0));
            SetBkColor(dc, RGB(255, 255, 255));
            return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
        }
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }

    // At the pointer, or below the window's top left corner for the menu key.
    void ContextMenu(HWND from, LPARAM at) {
        wchar_t name[8] = {};
        GetClassNameW(from, name, 8);
        if (lstrcmpiW(name, L"EDIT") == 0) return;
        // The coordinates are cast to short so negative positions on extra monitors keep their
        // sign; lParam -1 means the menu key was used.
        POINT point{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
        if (at == -1) {
            point = {0, 0};
            ClientToScreen(window_, &point);
        }
        UniqueMenu menu(CreatePopupMenu());
        if (!menu ||
            !AppendMenuW(menu.get(), MF_STRING, kSignInCommand, ToToolkit(kSignInMenuItem).c_str()))
            return;
        // TPM_RETURNCMD returns the chosen item instead of posting a command, or 0 when the menu
        // is dismissed.
        const UINT chosen = static_cast<UINT>(TrackPopupMenu(
            menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN, point.x,
            point.y, 0, window_, nullptr));
        // The menu is destroyed before the handler runs, since the handler may end the window.
        menu.reset();
        if (chosen == kSignInCommand) listener_.SignInChosen();
    }

    void Clicked(int id) {
        const int index = id - kFirstControlId;
        // Ids outside the design range, such as IDOK or IDCANCEL, are ignored.
        if (index < 0 || index >= static_cast<int>(kControlDesigns.size())) return;
        listener_.Clicked(kControlDesigns[index].control);
    }

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // Messages before WM_NCCREATE find no pointer yet and go to DefWindowProcW.
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!self) return DefWindowProcW(window, message, wParam, lParam);
        switch (message) {
            case WM_COMMAND:
                // Other notifications, such as edit changes, are dropped.
                if (HIWORD(wParam) == BN_CLICKED) self->Clicked(LOWORD(wParam));
                return 0;
            case WM_CONTEXTMENU:
                self->ContextMenu(reinterpret_cast<HWND>(wParam), lParam);
                return 0;
            case WM_SYSCOMMAND:
                if ((wParam & 0xFFF0) == kSignInCommand) {
                    self->listener_.SignInChosen();
                    return 0;
                }
                return DefWindowProcW(window, message, wParam, lParam);
            case WM_TIMER:
                if (wParam == kTimerId) self->listener_.TimerFired();
                return 0;
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORSTATIC:
                return self->ControlColours(reinterpret_cast<HWND>(lParam),
                                            reinterpret_cast<HDC>(wParam));
            // Reached from the Close button, from Alt+F4, or from KeyHook's Escape.
            case WM_CLOSE:
                DestroyWindow(window);
                return 0;
            case WM_DESTROY:
                KillTimer(window, kTimerId);
                // window_ and controls_ are cleared, so IsOpen turns false and Widget returns
                // null; the listener hears of it before the quit request is posted.
                self->window_ = nullptr;
                self->controls_ = {};
                self->listener_.Destroyed();
                PostQuitMessage(0);
                return 0;
            default:
                return DefWindowProcW(window, message, wParam, lParam);
        }
    }

    WindowListener& listener_;
    HWND window_ = nullptr;
    // One slot for each of the twelve controls, indexed by ControlIndex.
    std::array<HWND, 12> controls_{};
    // True once Show has installed KeyHook, so the destructor removes only a hook this window set.
    bool hooked_ = false;
};

}  // namespace

std::unique_ptr<ToolkitWindow> MakeToolkitWindow(WindowListener& listener) {
    return std::make_unique<Win32Window>(listener);
}

}  // namespace lunvexa
