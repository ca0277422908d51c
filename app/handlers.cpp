// Which handler answers which event. Link what is named here through
// wiring.cmake.
#include "app/handlers.h"

namespace lunvexa {

ProgramWiring Wiring() {
    ProgramWiring wiring;
    // wiring.prepareGlobals = PrepareGlobals;
    // wiring.releaseGlobals = ReleaseGlobals;
    // wiring.events.created = [] { StartThread(StartupInitialisation); };
    // wiring.events.resolveClicked = ResolveCommand;
    // wiring.events.copyClicked = CopyCommand;
    // wiring.events.updateClicked = StartUpdate;
    // wiring.events.timerTick = ShowUpdateProgress;
    return wiring;
}

}  // namespace lunvexa
