// The login dialog on Win32: a window of its own class whose loop runs until
// a button answers, with the owner disabled meanwhile, as a dialog box does.
// The cookie's box is a password box, which shows dots and lets nothing copy
// out of it.
#include <windows.h>

#include <string>

#include "app/login_dialog.h"
#include "app/window_class.h"
#include "resolve/login_cookie.h"
#include "toolkit/services.h"
#include "toolkit/toolkit_text.h"
#include "toolkit/unique_ui_handle.h"

namespace lunvexa {
namespace {

constexpr wchar_t kDialogClass[] = L"LunvexaLoginDialog";
constexpr int kClientWidth = 380;
constexpr int kClientHeight = 112;
constexpr int kCookieBoxId = 1001;
constexpr int kSignOutId = 1002;  // 保存 is IDOK (Return), 取消 IDCANCEL (Escape)

struct DialogState {
    HWND cookieBox = nullptr;  // a child: the dialog destroys it
    LoginDialogAnswer answer = LoginDialogAnswer::Cancel;
    bool answered = false;
    WipedText pasted;
};

Text BoxText(HWND box) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(box)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(GetWindowTextW(box, text.data(), static_cast<int>(text.size()))));
    Text read = FromToolkit(text);
    Wipe(text);
    // The control's own copy, and the one it keeps for undo, are blanked.
    SetWindowTextW(box, std::wstring(text.capacity(), L'*').c_str());
    SetWindowTextW(box, L"");
    SendMessageW(box, EM_EMPTYUNDOBUFFER, 0, 0);
    return read;
}

LRESULT CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(dialog, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
    if (!state) return DefWindowProcW(dialog, message, wParam, lParam);
    if (message == WM_CLOSE) {
        state->answered = true;
        return 0;
    }
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
            case IDOK:
                state->answer = LoginDialogAnswer::Save;
                state->pasted = WipedText(BoxText(state->cookieBox));
                break;
            case kSignOutId:
                state->answer = LoginDialogAnswer::SignOut;
                break;
            case IDCANCEL:
                break;
            default:
                return 0;
        }
        state->answered = true;
        return 0;
    }
    return DefWindowProcW(dialog, message, wParam, lParam);
}

HWND MakeChild(HWND dialog, const wchar_t* className, const char* text, DWORD style, int id,
               RECT place) {
    HWND child = CreateWindowExW(
        lstrcmpiW(className, L"EDIT") == 0 ? WS_EX_CLIENTEDGE : 0, className,
        ToToolkit(text).c_str(), WS_CHILD | WS_VISIBLE | style, place.left, place.top,
        place.right - place.left, place.bottom - place.top, dialog,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    if (child)
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
                     FALSE);
    return child;
}

// The owner takes no input while the dialog is open, and gets it back first
// when it closes, so that the activation returns to it.
class OwnerDisabled {
  public:
    explicit OwnerDisabled(HWND owner) : owner_(owner) {
        if (owner_) EnableWindow(owner_, FALSE);
    }
    ~OwnerDisabled() {
        if (owner_) EnableWindow(owner_, TRUE);
    }
    OwnerDisabled(const OwnerDisabled&) = delete;
    OwnerDisabled& operator=(const OwnerDisabled&) = delete;

  private:
    HWND owner_;
};

RECT DialogPlace(HWND owner) {
    RECT frame{0, 0, kClientWidth, kClientHeight};
    AdjustWindowRectEx(&frame, WS_POPUP | WS_CAPTION | WS_SYSMENU, FALSE, WS_EX_DLGMODALFRAME);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    RECT around{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (owner) GetWindowRect(owner, &around);
    const int left = around.left + (around.right - around.left - width) / 2;
    const int top = around.top + (around.bottom - around.top - height) / 2;
    return {left, top, left + width, top + height};
}

}  // namespace

LoginDialogResult AskLoginCookie(WindowHandle owner) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!RegisterWindowClassOnce(instance, {kDialogClass, DialogProc})) return {};
    HWND ownerWindow = static_cast<HWND>(owner);
    DialogState state;
    const RECT place = DialogPlace(ownerWindow);
    UniqueWindow dialog(CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kDialogClass,
                                        ToToolkit(kLoginDialogTitle).c_str(),
                                        WS_POPUP | WS_CAPTION | WS_SYSMENU, place.left, place.top,
                                        place.right - place.left, place.bottom - place.top,
                                        ownerWindow, nullptr, instance, &state));
    if (!dialog) return {};
    const HWND window = dialog.get();
    MakeChild(window, L"STATIC", kLoginDialogPrompt, SS_LEFT, -1, {12, 12, kClientWidth - 12, 32});
    state.cookieBox = MakeChild(window, L"EDIT", "", ES_PASSWORD | ES_AUTOHSCROLL | WS_TABSTOP,
                                kCookieBoxId, {12, 36, kClientWidth - 12, 58});
    if (!state.cookieBox) return {};
    // One character more than a cookie may hold, so that a longer paste is refused, not cut.
    SendMessageW(state.cookieBox, EM_SETLIMITTEXT, kMostLoginCookieText + 1, 0);
    MakeChild(window, L"BUTTON", kSaveLoginCaption, BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK,
              {104, 74, 184, 102});
    MakeChild(window, L"BUTTON", kSignOutCaption, BS_PUSHBUTTON | WS_TABSTOP, kSignOutId,
              {192, 74, 280, 102});
    MakeChild(window, L"BUTTON", kCancelLoginCaption, BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL,
              {288, 74, 368, 102});

    const OwnerDisabled ownerDisabled(ownerWindow);
    ShowWindow(window, SW_SHOW);
    SetFocus(state.cookieBox);
    MSG msg;
    while (!state.answered && IsWindow(window)) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));  // for the outer loop
            break;
        }
        if (!IsDialogMessageW(window, &msg)) DispatchUiMessage(msg);
    }
    return {state.answer, std::move(state.pasted)};
}

}  // namespace lunvexa
