// Which handler answers which event. Link what is named here through
// wiring.cmake.
#include "app/handlers.h"

#include "app/login_command.h"
#include "app/resolve_commands.h"
#include "app/startup.h"
#include "app/update_command.h"
#include "foundation/services.h"

namespace lunvexa {

// Binds every window event and the program's start and end to one function each. prepareGlobals is
// a captureless lambda, so it converts to the plain function pointer; the stored login is taken up
// only after the globals exist. The created event starts startup on a thread of its own, so the UI
// thread is not held.
ProgramWiring Wiring() {
    ProgramWiring wiring;
    wiring.prepareGlobals = [] {
        PrepareGlobals();
        UseStoredLogin();
    };
    wiring.releaseGlobals = ReleaseGlobals;
    wiring.events.created = [] { StartThread(StartupInitialisation); };
    wiring.events.resolveClicked = ResolveCommand;
    wiring.events.copyClicked = CopyCommand;
    wiring.events.updateClicked = StartUpdate;
    wiring.events.timerTick = ShowUpdateProgress;
    wiring.events.signInChosen = SignInCommand;
    return wiring;
}

}  // namespace lunvexa
