// The points where the window's events reach their handlers. Each handler
// runs on the UI thread; a handler left empty does nothing.
#pragma once

#include <functional>

namespace lunvexa {

struct WindowEvents {
    std::function<void()> created;  // all controls exist
    std::function<void()> resolveClicked;
    std::function<void()> copyClicked;
    std::function<void()> updateClicked;
    std::function<void()> timerTick;     // UpdateTimer
    std::function<void()> signInChosen;  // 登录网盘账号... from a menu of the window
};

}  // namespace lunvexa
