// A request to stop from the person at the terminal: Ctrl-C, SIGTERM, and on
// Windows Ctrl+Break and closing the console. The first asks the program to
// save what it has and end; a second one ends it at once.
#pragma once

namespace lunvexa {

void CatchStopRequests();
bool StopRequested();
// The program has saved its state: a console that is closing may go.
void StopHandled();

}  // namespace lunvexa
