/*
 * Lists visible windows through an enumeration the toolkit plugs in, picks the first of a process
 * to own a message box, and cuts text to a byte limit without splitting a double-byte character.
 * The enumeration fills a local list; only passing it through the program-wide list happens under
 * the lock.
 */
#include "foundation/owned_message_box.h"

#include <atomic>
#include <mutex>

#include "foundation/ui_thread.h"

namespace lunvexa {
namespace {
std::mutex windowListLock;
constinit std::atomic<void (*)(VisibleWindowList&)> toolkitEnumeration{nullptr};
}  // namespace

void SetToolkitWindowEnumeration(void (*enumerate)(VisibleWindowList& list)) {
    toolkitEnumeration = enumerate;
}

VisibleWindowList& ProgramWindowList() {
    static VisibleWindowList list;
    return list;
}

int ListVisibleWindows(VisibleWindowList& out) {
    VisibleWindowList found;
    // Runs outside the lock, into a list of its own.
    if (auto enumerate = toolkitEnumeration.load()) enumerate(found);
    // Two threads may enumerate at once (two resolutions each reporting a
    // refused request): the shared list is filled and emptied by one at a time.
    std::lock_guard lock(windowListLock);
    VisibleWindowList& shared = ProgramWindowList();
    shared = std::move(found);
    out = shared;
    // Emptied again, so the shared list holds entries only during an enumeration.
    shared.clear();
    return static_cast<int>(out.size());
}

WindowHandle FindProcessWindow(std::uint32_t processId) {
    VisibleWindowList windows;
    ListVisibleWindows(windows);
    for (const WindowInfo& info : windows)
        if (info.processId == processId) return info.window;
    return nullptr;
}

int OwnedMessageBox(const Text& message, std::optional<int> style, std::optional<Text> title,
                    std::optional<WindowHandle> owner) {
    // An owner passed explicitly, even null, is used as given.
    const WindowHandle ownerWindow = owner ? *owner : FindProcessWindow(CurrentProcessId());
    return PlatformMessageBox(message, title ? *title : Text("友情提醒"),
                              style.value_or(kInformationBox), ownerWindow) -
           1;
}

Text CutText(std::string_view text, std::size_t maxBytes) {
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t width =
            IsLeadByte(static_cast<unsigned char>(text[end])) && end + 1 < text.size() ? 2 : 1;
        // A character that would cross maxBytes is left out whole: with a two-byte character at
        // offsets 3 and 4 and maxBytes 4, the cut keeps 3 bytes.
        if (end + width > maxBytes) break;
        end += width;
    }
    return Text(text.substr(0, end));
}

}  // namespace lunvexa
