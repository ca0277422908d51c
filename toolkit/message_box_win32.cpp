// The system's message box, given at most a screenful of text: the system
// sizes it to whatever it is given, past the screen's edge. Ctrl+C in it
// still copies the whole text.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/ui_thread.h"
#include "foundation/wrap_lines.h"
#include "toolkit/message_box.h"
#include "toolkit/services.h"
#include "toolkit/toolkit_text.h"
#include "toolkit/unique_ui_handle.h"

namespace lunvexa {
namespace {

// Two passes: the first call with no buffer gives the UTF-8 length, the second fills a string of
// that size. A failed conversion gives n = 0 and so an empty string.
std::string Utf8(std::wstring_view text) {
    const int size = static_cast<int>(text.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

// The same two-pass sizing as Utf8, from UTF-8 to UTF-16; text that cannot be converted gives an
// empty string.
std::wstring Utf16(std::string_view text) {
    const int size = static_cast<int>(text.size());
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
    return out;
}

// The text broken into lines narrow enough that the box never widens or
// breaks them again, and cut with "…" after the lines that fit in three
// quarters of the screen's height, room left for the caption and the buttons.
std::wstring ShownText(const std::wstring& text) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    // If the work area cannot be read, a 1024 by 768 screen is assumed.
    RECT work{0, 0, 1024, 768};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    UniqueScreenDc dc(GetDC(nullptr));
    // Without a screen DC or the system's metrics nothing can be measured, so the text is shown
    // whole and unwrapped.
    if (!dc || !SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        return text;
    UniqueFont font(CreateFontIndirectW(&metrics.lfMessageFont));
    if (!font) return text;
    // The message font is selected so that widthOf measures with the font the box draws in; the
    // previous font is put back once the wrapping is done.
    const HGDIOBJ previous = SelectObject(dc.get(), font.get());
    TEXTMETRICW fontMetrics{};
    GetTextMetricsW(dc.get(), &fontMetrics);
    const int lineHeight =
        std::max(1, static_cast<int>(fontMetrics.tmHeight + fontMetrics.tmExternalLeading));
    const int workWidth = work.right - work.left, workHeight = work.bottom - work.top;
    // The box stays at most half the work area wide and at most 36 average characters. For
    // example, a 1920-pixel-wide work area and a 7-pixel average character give min(960, 252) =
    // 252 pixels.
    const int maxWidth =
        std::min(workWidth / 2, 36 * std::max(1, static_cast<int>(fontMetrics.tmAveCharWidth)));
    // Three quarters of the height, less the caption bar, four lines' worth for the buttons and
    // spacing, and 40 pixels. For example, 1040 high with 16-pixel lines and a 23-pixel caption
    // gives 780 - 23 - 64 - 40 = 653, so 40 lines.
    const int room = workHeight * 3 / 4 - GetSystemMetrics(SM_CYCAPTION) - 4 * lineHeight - 40;
    const auto lineLimit = static_cast<std::size_t>(std::max(1, room / lineHeight));

    const auto widthOf = [&](std::string_view part) {
        const std::wstring wide = Utf16(part);
        SIZE size{};
        GetTextExtentPoint32W(dc.get(), wide.c_str(), static_cast<int>(wide.size()), &size);
        return static_cast<int>(size.cx);
    };
    // One line more than the limit is asked for, so that a text that overflows can be told apart
    // from one that fills the box exactly.
    std::vector<std::string> lines = WrapLines(Utf8(text), maxWidth, widthOf, lineLimit + 1);
    if (lines.size() > lineLimit) {
        lines.resize(lineLimit);
        lines.back() = WithEllipsis(lines.back(), maxWidth, widthOf);
    }
    SelectObject(dc.get(), previous);
    std::string shown;
    // Lines are joined with CRLF, the line break the system box expects.
    for (std::size_t i = 0; i < lines.size(); ++i) shown += (i ? "\r\n" : "") + lines[i];
    return Utf16(shown);
}

// The box's button captions from left to right, without their '&' marks.
std::vector<Text> ButtonCaptions(HWND box) {
    // Each caption is kept with its window's left edge, so that sorting puts the buttons in their
    // on-screen order.
    std::vector<std::pair<LONG, Text>> found;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM data) -> BOOL {
            wchar_t className[16] = {};
            GetClassNameW(child, className, 16);
            // Only visible children of the Button class count; any other child, or a hidden
            // button, is skipped.
            if (lstrcmpiW(className, L"Button") != 0 || !IsWindowVisible(child)) return TRUE;
            wchar_t caption[64] = {};
            GetWindowTextW(child, caption, 64);
            std::wstring shown;
            for (const wchar_t* c = caption; *c; ++c)
                if (*c != L'&') shown += *c;
            RECT rect{};
            GetWindowRect(child, &rect);
            reinterpret_cast<std::vector<std::pair<LONG, Text>>*>(data)->emplace_back(
                rect.left, FromToolkit(shown));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<Text> captions;
    for (auto& [left, caption] : found) captions.push_back(std::move(caption));
    return captions;
}

struct ShownBox {
    const Text& text;
    const Text& caption;
};
thread_local const ShownBox* shownBox = nullptr;  // the innermost box of this thread

LRESULT CALLBACK CopyWholeText(int code, WPARAM wParam, LPARAM lParam) {
    const auto* msg = reinterpret_cast<const MSG*>(lParam);
    // MSGF_DIALOGBOX means the message comes through the box's modal loop. Returning 1 marks
    // Ctrl+C as handled here, in place of the box's own copy.
    if (code == MSGF_DIALOGBOX && shownBox && msg->message == WM_KEYDOWN &&
        (msg->wParam == 'C' || msg->wParam == VK_INSERT) && (GetKeyState(VK_CONTROL) & 0x8000)) {
        const HWND box = GetAncestor(msg->hwnd, GA_ROOT);
        SetClipboardText(BoxClipboardText(shownBox->caption, shownBox->text, ButtonCaptions(box)));
        return 1;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Ctrl+C in the boxes of this thread copies the text of this one while it lives.
class WholeTextCopy {
  public:
    // The hook covers only this thread. The box shown before is remembered, so that a nested box's
    // copy ends with it and the outer box's text applies again.
    explicit WholeTextCopy(const ShownBox& box)
        : previous_(shownBox),
          hook_(SetWindowsHookExW(WH_MSGFILTER, CopyWholeText, nullptr, GetCurrentThreadId())) {
        shownBox = &box;
    }
    ~WholeTextCopy() { shownBox = previous_; }
    WholeTextCopy(const WholeTextCopy&) = delete;
    WholeTextCopy& operator=(const WholeTextCopy&) = delete;

  private:
    const ShownBox* previous_;
    UniqueHook hook_;
};

}  // namespace

int ToolkitBox(const Text& text, const Text& caption, int style, WindowHandle owner) {
    HWND window = static_cast<HWND>(owner);
    // A handle to a window that no longer exists is treated as no owner.
    if (window && !IsWindow(window)) window = nullptr;
    const ShownBox box{text, caption};
    // The hook and the thread's pointer to box must last through the whole MessageBoxW call, since
    // box lives on this stack frame.
    WholeTextCopy copy(box);
    return MessageBoxW(window, ShownText(ToToolkit(text)).c_str(), ToToolkit(caption).c_str(),
                       static_cast<UINT>(style));
}

}  // namespace lunvexa
