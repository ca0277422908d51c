// The program's handlers as the window and the program start call them.
// handlers.cpp wires in each command; it is the one place to plug one in.
#pragma once

#include "app/events.h"

namespace lunvexa {

struct ProgramWiring {
    void (*prepareGlobals)() = nullptr;  // before the window
    void (*releaseGlobals)() = nullptr;  // at the end of the program, once
    WindowEvents events;
};

ProgramWiring Wiring();

}  // namespace lunvexa
