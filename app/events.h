// The points where the window's events reach their handlers. Each handler
// runs on the UI thread; a handler left empty does nothing.
#pragma once

#include <functional>

namespace lunvexa {

struct WindowEvents {
    std::function<void()> created;          // all controls exist
    std::function<void()> resolveClicked;   // 按钮2
    std::function<void()> copyClicked;      // 按钮3
    std::function<void()> updateClicked;    // 按钮1
    std::function<void()> timerTick;        // 时钟
};

}  // namespace lunvexa
