// Standard input read without showing what is typed, as for a password: a
// login cookie pasted into a terminal must not stay on its screen.
#pragma once

#include "foundation/text.h"

namespace lunvexa {

// Whether standard input is a terminal (a console on Windows).
bool InputIsTerminal();

// Turns the terminal's echo of standard input off for the holder's life.
class EchoOff {
  public:
    EchoOff();
    ~EchoOff();
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    // False when the echo could not be turned off: nothing should be read then.
    bool Holds() const { return held_; }

  private:
    bool held_ = false;
    unsigned long saved_ = 0;  // the console's mode (Windows); unused on POSIX
};

}  // namespace lunvexa
