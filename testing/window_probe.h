// What the toolkit really shows, read back for the window tests, and the
// means to drive the UI thread while a worker waits.
#pragma once

#include <functional>

#include "app/control_layout.h"
#include "foundation/services.h"

namespace lunvexa::probe {

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct WindowFacts {
    Rect frame;   // the window with its frame where the toolkit has one, in screen pixels
    Rect client;  // the client area, in screen pixels
    int screenWidth = 0, screenHeight = 0;
    bool resizable = true, maximizable = true, minimizable = false;
    Text caption;
};

struct ControlFacts {
    bool exists = false;
    Rect rect;  // in client coordinates
    Text text;
    bool visible = false, enabled = false;
    bool multiline = false, wraps = false, verticalScrollBar = false;
    int shownLines = 0;  // lines as the box draws them, wrapped ones counted
    bool tabStop = false, sunken = false;
    bool ownBackground = true;  // false: what lies below shows through
    Rgb textColor{}, backColor{};
};

WindowFacts ProbeWindow(WindowHandle window);
ControlFacts ProbeControl(Control c);
Rgb FaceColour();
int ShownProgress(Control bar);  // the position the bar draws

// Calls step on the UI thread every few milliseconds, also while the UI
// thread sits in a modal box, until step returns true or the time is up.
bool RunUiUntil(const std::function<bool()>& step, int timeoutMs = 10000);

// A shown message box of this process with this caption, or null.
WindowHandle FindBox(const Text& caption);
WindowHandle BoxOwner(WindowHandle box);
int BoxButtonCount(WindowHandle box);
void PressBoxButton(WindowHandle box, int index);  // from the left, 0 first
#ifndef _WIN32
// What our own box puts on the clipboard when Ctrl+C is pressed in it.
Text CopyFromBox(WindowHandle box);
// Sends the display a request that it refuses and waits for the answer.
void MakeRefusedRequest();
#endif

// The clipboard as another program reads it: the program's GBK text.
Text ReadClipboard();

}  // namespace lunvexa::probe
