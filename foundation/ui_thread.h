// The UI thread's side of the process services, shared with the window.
#pragma once

#include <functional>
#include <vector>

#include "foundation/services.h"

namespace lunvexa {

// Runs the routine on the UI thread and returns once it has run. The UI
// thread runs it while it dispatches events: in its message loop, in
// ProcessEvents or in a modal box. On the UI thread itself, or while no UI
// thread has been set up, it runs at once on the calling thread.
void RunOnUiThread(const std::function<void()>& routine);

// What the window toolkit's own file plugs in when it is part of the program.
// A program without windows (the terminal tools) then loads no toolkit:
// ProcessEvents does nothing there, a routine for the UI thread runs at once
// on the calling thread, and no box is shown.
void SetToolkitEventDispatch(void (*dispatch)());
using UiThreadRunner = void (*)(const std::function<void()>& routine);
void SetToolkitUiThreadRunner(UiThreadRunner runner);
using ToolkitMessageBox = int (*)(const Text& text, const Text& caption, int style,
                                  WindowHandle owner);
void SetToolkitMessageBox(ToolkitMessageBox box);

// Shows a platform message box with exactly the style given and returns the
// platform's button code (IDOK 1 ... IDNO 7), 0 when it could not be shown.
int PlatformMessageBox(const Text& text, const Text& caption, int style, WindowHandle owner);

// What Ctrl+C in a box copies, so that a reader outside can tell what the box
// says: the caption, a dashed line, the whole message as given (also where
// the box shows only its start), a dashed line and the button captions,
// lines separated by CR LF.
Text BoxClipboardText(const Text& caption, const Text& text, const std::vector<Text>& buttons);

}  // namespace lunvexa
