// A message box owned by the first visible top-level window of a process, so
// that it stays in front of the program's window even from a worker thread.
#pragma once

#include <cstdint>
#include <optional>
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

int ListVisibleWindows(VisibleWindowList& out);
WindowHandle FindProcessWindow(std::uint32_t processId);
std::uint32_t CurrentProcessId();

// style omitted: kInformationBox; title omitted: "友情提醒";
// owner omitted: the first visible window of this process. Returns the
// platform's button code minus 1, -1 when the box could not be shown.
int OwnedMessageBox(const Text& message, std::optional<int> style = {},
                    std::optional<Text> title = {}, std::optional<WindowHandle> owner = {});

}  // namespace lunvexa
