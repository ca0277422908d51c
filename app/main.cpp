// Program start: the UI thread's components and folder, the program-wide
// values, the window and its message loop, then the end with code 0.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "app/console_text.h"
#include "app/handlers.h"
#include "app/main_window.h"
#include "app/program_setup.h"
#include "command_line/help_texts.h"
#include "foundation/process_files.h"
#include "foundation/services.h"
#include "toolkit/clipboard_keeper.h"
#include "toolkit/services.h"

int main(int argc, char** argv) {
#ifndef _WIN32
    // A write into a connection the other end has closed (a TLS write too,
    // which libcurl does not guard) fails instead of ending the program.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    using namespace lunvexa;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        PrintToConsole(kWindowHelp);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        PrintToConsole(VersionText("lunvexa"));
        return 0;
    }
    if (const std::optional<int> keeperEnd = KeepClipboardIfAsked(argc, argv)) return *keeperEnd;
    UiThreadComponents components;
    EnterProgramFolder();
    SetUiThread();

    ProgramWiring wiring = Wiring();
    if (wiring.prepareGlobals) wiring.prepareGlobals();
    if (wiring.releaseGlobals) AtProgramEnd(wiring.releaseGlobals);

    MainWindow window(std::move(wiring.events));
    if (!window.Open()) {
        std::fprintf(stderr, "lunvexa: the window could not be opened (no display?)\n");
        EndProgram(1);
    }
    window.RunUntilClosed();
    EndProgram(0);
}
