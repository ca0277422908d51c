// A message box owned by the first visible top-level window of a process, so
// that it stays in front of the program's window even from a worker thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/services.h"
#include "foundation/text.h"

namespace lunvexa {

struct WindowInfo {
    WindowHandle window = nullptr;
    std::uint32_t processId = 0;
    std::uint32_t threadId = 0;
    Text title;
    Text className;
};

using VisibleWindowList = std::vector<WindowInfo>;

// The program-wide list, filled only during an enumeration.
VisibleWindowList& ProgramWindowList();

// The window toolkit's enumeration, plugged in when the toolkit is part of
// the program; without it no window is listed.
void SetToolkitWindowEnumeration(void (*enumerate)(VisibleWindowList& list));

int ListVisibleWindows(VisibleWindowList& out);
WindowHandle FindProcessWindow(std::uint32_t processId);
std::uint32_t CurrentProcessId();

// style omitted: kInformationBox; title omitted: "友情提醒";
// owner omitted: the first visible window of this process. Returns the
// platform's button code minus 1, -1 when the box could not be shown.
int OwnedMessageBox(const Text& message, std::optional<int> style = {},
                    std::optional<Text> title = {}, std::optional<WindowHandle> owner = {});

// The longest start of text within maxBytes that splits no character.
Text CutText(std::string_view text, std::size_t maxBytes);

}  // namespace lunvexa
