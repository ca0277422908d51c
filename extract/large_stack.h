// Running a piece of work on a thread with a stack of a chosen size, for
// library code whose recursion grows with its input.
#pragma once

#include <cstddef>
#include <functional>

namespace lunvexa {

// Runs work on a new thread with at least stackBytes of stack and waits for
// it to finish. False when no such thread could be made; work has not run
// then. work must not throw.
bool RunWithStack(std::size_t stackBytes, const std::function<void()>& work);

}  // namespace lunvexa
