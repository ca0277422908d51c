// The toolkit's side of the main window: widget calls alone. What to call
// when lives in the portable window logic (main_window.cpp, controls.cpp),
// which drives this side on the UI thread.
#pragma once

#include <memory>

#include "app/controls.h"
#include "foundation/services.h"

namespace lunvexa {

// What the toolkit's window reports to the window logic.
class WindowListener {
  public:
    virtual void Clicked(Control button) = 0;
    virtual void TimerFired() = 0;
    virtual void SignInChosen() = 0;
    virtual void Destroyed() = 0;  // the window is gone while its owner still holds it

  protected:
    ~WindowListener() = default;
};

// The window and its controls as the layout table describes them.
class ToolkitWindow {
  public:
    virtual ~ToolkitWindow() = default;  // destroys the window when it is still open

    // Makes the window and its controls; false when there is already one or
    // none could be made (no display).
    virtual bool Create() = 0;
    virtual void Show() = 0;  // centred, with the keyboard's focus where it starts
    virtual bool IsOpen() const = 0;
    virtual WindowHandle Handle() const = 0;
    virtual void RunUntilClosed() = 0;
    virtual void* Widget(Control c) const = 0;  // null for the timer and once the window is gone
    virtual void RunTimer(int ms) = 0;          // a positive period (re)starts it, 0 stops it
};

std::unique_ptr<ToolkitWindow> MakeToolkitWindow(WindowListener& listener);

// One control's widget, found through ControlHandle; a control without one
// is left alone and reads as empty or 0.
Text ReadWidgetText(Control c);
void WriteWidgetText(Control c, const Text& text);
void EnableWidget(Control c, bool enabled);
void ShowWidgetProgress(Control bar, int position);  // 0 to kProgressMaximum
int WidgetProgressMaximum(Control bar);

}  // namespace lunvexa
