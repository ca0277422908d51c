// How long the program waits on a server. Every such limit passes through
// ServerWait, so that the tests can cut them all short at once: a case that
// checks what happens at a limit then need not sit out the shipped one.
//
// LUNVEXA_TEST_WAIT_LIMIT=SECONDS (a whole number, 1 or more) caps every wait
// at that many seconds. It is meant for tests only; unset, or anything but a
// positive number, the shipped limits hold. It can only shorten a wait.
#pragma once

#include <chrono>

namespace lunvexa {

std::chrono::milliseconds ServerWait(std::chrono::milliseconds shipped);

// The same in whole seconds, never below one, for interfaces that count so.
long ServerWaitSeconds(long shipped);

}  // namespace lunvexa
