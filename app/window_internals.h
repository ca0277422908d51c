// What control access needs from the open main window. UI thread only.
#pragma once

#include "app/controls.h"

namespace lunvexa {

// The toolkit's control (HWND, Fl_Widget*); null while no window is open.
void* ControlHandle(Control c);

// UpdateTimer: a positive period (re)starts the periodic event, 0 stops it.
void RunWindowTimer(int ms);

// Called when a window opens: the stored values start afresh.
void ResetControlState();

}  // namespace lunvexa
