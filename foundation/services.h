// Process-level services. Every operation may be called from any thread.
// The window toolkit, when it is part of the program, plugs in the events
// ProcessEvents dispatches, the UI thread that EndProgram ends on and the
// boxes ShowMessageBox shows (ui_thread.h); without it there are none.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "foundation/text.h"

namespace lunvexa {

// A top-level window of the toolkit (HWND on Windows, Fl_Window* on Linux).
using WindowHandle = void*;

// Runs the routine on a new detached thread; true when it was created.
bool StartThread(std::function<void()> routine);

// Dispatches the window events already waiting for the calling thread and
// returns without waiting for new ones. Does nothing on a thread without windows.
void ProcessEvents();

// The millisecond tick count; wraps after about 49.7 days.
std::uint32_t UptimeMs();

// A negative count is taken as 0.
void SleepMs(int ms);

// The routine runs once, on the UI thread, when the program ends.
void AtProgramEnd(void (*routine)());

// Runs the end-of-program routines on the UI thread and ends the process with
// the code. From a worker thread the end is handed to the UI thread and the
// caller waits for it.
[[noreturn]] void EndProgram(int code = 0);

// True once EndProgram or the closing of the main window has begun the end.
bool ProgramEnding();

// A box's style as the system takes it: one set of buttons, plus one icon.
inline constexpr int kOkBox = 0x00;
inline constexpr int kOkCancelBox = 0x01;
inline constexpr int kAbortRetryIgnoreBox = 0x02;
inline constexpr int kYesNoCancelBox = 0x03;
inline constexpr int kYesNoBox = 0x04;
inline constexpr int kRetryCancelBox = 0x05;
inline constexpr int kCancelTryContinueBox = 0x06;
inline constexpr int kButtonSetMask = 0x0F;
inline constexpr int kErrorIcon = 0x10;
inline constexpr int kQuestionIcon = 0x20;
inline constexpr int kWarningIcon = 0x30;
inline constexpr int kInformationIcon = 0x40;
inline constexpr int kIconMask = 0xF0;
// Which button is the default, counted from 0 in steps of this one.
inline constexpr int kDefaultButtonStep = 0x100;
inline constexpr int kDefaultButtonMask = 0xF00;
inline constexpr int kSystemModal = 0x1000;
inline constexpr int kTaskModal = 0x2000;
inline constexpr int kErrorBox = kOkBox | kErrorIcon;
inline constexpr int kInformationBox = kOkBox | kInformationIcon;

// Modal box; returns OK 0, Cancel 1, Abort 2, Retry 3, Ignore 4, Yes 5, No 6.
// caption omitted: "信息：". The task-modal flag is added unless the style is
// system-modal.
int ShowMessageBox(const Text& text, int style = kOkBox, std::optional<Text> caption = {},
                   WindowHandle owner = nullptr);

}  // namespace lunvexa
