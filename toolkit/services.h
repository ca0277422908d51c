// What only a program with windows asks of the toolkit: the UI thread, the
// display and the clipboard. Its file plugs the toolkit into the process
// services (foundation/ui_thread.h) once it is part of the program.
#pragma once

#include "foundation/text.h"

#ifdef _WIN32
struct tagMSG;
#endif

namespace lunvexa {

// Marks the calling thread as the UI thread (program start and window tests).
void SetUiThread();
bool OnUiThread();

// Opens the toolkit's connection to the display when needed; false when
// there is no display to show windows on.
bool ToolkitAvailable();

// Plain text on the clipboard; false when it could not be opened.
bool SetClipboardText(const Text& text);

#ifdef _WIN32
// The main window's keyboard handling, applied in every loop of the UI
// thread before a message is dispatched; true when it took the message.
using MessageHook = bool (*)(const tagMSG& msg);
void SetMessageHook(MessageHook hook);
void DispatchUiMessage(const tagMSG& msg);
#endif

}  // namespace lunvexa
