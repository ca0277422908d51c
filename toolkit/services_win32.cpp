// Process services on Win32. Work handed to the UI thread travels as a sent
// message to a message-only window of that thread, so it runs wherever the
// UI thread dispatches messages, as SetWindowText from a worker would.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "foundation/owned_message_box.h"
#include "foundation/services.h"
#include "foundation/ui_thread.h"
#include "toolkit/message_box.h"
#include "toolkit/services.h"
#include "toolkit/toolkit_text.h"
#include "toolkit/unique_ui_handle.h"
#include "toolkit/window_enumeration.h"

namespace lunvexa {
namespace {

constexpr UINT kRunRoutine = WM_APP + 1;

std::atomic<DWORD> uiThread{GetCurrentThreadId()};
std::atomic<HWND> courier{nullptr};
std::atomic<MessageHook> messageHook{nullptr};

LRESULT CALLBACK CourierProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRunRoutine) {
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND CreateCourier() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = CourierProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"LunvexaCourier";
    RegisterClassExW(&windowClass);
    return CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           windowClass.hInstance, nullptr);
}

// Another program, or the system's own clipboard keeper, may hold the
// clipboard for a moment; a copy waits briefly for it instead of failing.
bool OpenClipboardSoon() {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (OpenClipboard(nullptr)) return true;
        Sleep(50);
    }
    return false;
}

struct ClipboardSession {
    bool open = OpenClipboardSoon();
    ~ClipboardSession() {
        if (open) CloseClipboard();
    }
};

}  // namespace

void SetUiThread() {
    uiThread = GetCurrentThreadId();
    if (!courier.load()) courier = CreateCourier();
}

bool OnUiThread() { return GetCurrentThreadId() == uiThread.load(); }

bool ToolkitAvailable() { return true; }

namespace {

void RunOnToolkitThread(const std::function<void()>& routine) {
    HWND target = courier.load();
    if (OnUiThread() || !target) {
        routine();
        return;
    }
    SendMessageW(target, kRunRoutine, 0, reinterpret_cast<LPARAM>(&routine));
}

}  // namespace

void SetMessageHook(MessageHook hook) { messageHook = hook; }

void DispatchUiMessage(const MSG& msg) {
    if (auto hook = messageHook.load(); hook && hook(msg)) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

namespace {

void DispatchWaitingMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        if (msg.message == WM_QUIT) return;  // stays queued for the loop that waits for it
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return;
        DispatchUiMessage(msg);
    }
}

[[maybe_unused]] const bool plugged =
    (SetToolkitEventDispatch(DispatchWaitingMessages), SetToolkitUiThreadRunner(RunOnToolkitThread),
     SetToolkitMessageBox(ToolkitBox), SetToolkitWindowEnumeration(EnumerateTopLevelWindows), true);

}  // namespace

bool SetClipboardText(const Text& text) {
    ClipboardSession session;
    if (!session.open) return false;
    EmptyClipboard();
    UniqueGlobalMemory memory(GlobalAlloc(GMEM_MOVEABLE, text.size() + 1));
    if (!memory) return false;
    auto* bytes = static_cast<char*>(GlobalLock(memory.get()));
    if (!bytes) return false;
    std::memcpy(bytes, text.c_str(), text.size() + 1);
    GlobalUnlock(memory.get());
    if (!SetClipboardData(CF_TEXT, memory.get())) return false;
    memory.release();  // the clipboard owns it now
    return true;
}

}  // namespace lunvexa
